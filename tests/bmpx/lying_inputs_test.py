"""Small JPEG, TIFF, WebP and GIF files that claim 16000 x 16000 pixels (under
the pixel limit) but hold 8 x 8: each conversion fails with one sentence,
leaves no file and stays within a few MiB, to PNG (rows streamed) as to BMP
(rows held for the bottom-up order), instead of making up the missing rows."""

import io
import os
import resource
import struct
import subprocess
import sys
import tempfile

from PIL import Image

import cli_support as s

SIDE = 16000


def small(kind):
    out = io.BytesIO()
    Image.new("RGB", (8, 8), (10, 200, 30)).save(out, kind)
    return bytearray(out.getvalue())


def claiming(kind):
    """The 8 x 8 file with its size fields saying SIDE x SIDE."""
    data = small(kind)
    if kind == "JPEG":
        at = data.index(b"\xff\xc0")  # the frame header: precision, height, width
        struct.pack_into(">HH", data, at + 5, SIDE, SIDE)
    elif kind == "TIFF":
        for k in range(struct.unpack_from("<H", data, 8)[0]):
            entry = 10 + 12 * k
            tag, kind_of = struct.unpack_from("<HH", data, entry)
            if tag in (256, 257):  # image width and length
                struct.pack_into("<H" if kind_of == 3 else "<I", data, entry + 8, SIDE)
    elif kind == "WEBP":
        at = data.index(b"\x9d\x01\x2a")  # the key frame's start code, then the size
        struct.pack_into("<HH", data, at + 3, SIDE, SIDE)
    elif kind == "GIF":
        struct.pack_into("<HH", data, 6, SIDE, SIDE)  # the screen
        at = data.index(b"\x2c")  # the frame: left, top, width, height
        struct.pack_into("<HH", data, at + 5, SIDE, SIDE)
    return bytes(data)


def peak_kib(*args):
    """bmpx ARGS in a fresh child; the result and the child's peak resident size."""
    probe = ("import resource, subprocess, sys\n"
             "r = subprocess.run(sys.argv[1:], capture_output=True)\n"
             "sys.stderr.buffer.write(r.stderr)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
             "sys.exit(r.returncode)\n")
    r = subprocess.run([sys.executable, "-c", probe, s.BMPX, *args], capture_output=True,
                       text=True)
    return r, int(r.stdout.strip() or 0)


def main():
    with tempfile.TemporaryDirectory() as d:
        for kind, ext in (("JPEG", "jpg"), ("TIFF", "tif"), ("WEBP", "webp"), ("GIF", "gif")):
            source = os.path.join(d, "claim." + ext)
            with open(source, "wb") as f:
                f.write(claiming(kind))
            for out in ("out.png", "out.bmp"):
                r, peak = peak_kib("convert", source, os.path.join(d, out))
                name = "%s claiming %d x %d to %s" % (kind, SIDE, SIDE, out)
                lines = r.stderr.strip().split("\n")
                s.expect(name + " fails", r.returncode == 1 and len(lines) == 1 and
                         lines[0].startswith("bmpx: "), repr(r.stderr))
                s.expect(name + " leaves no file", not os.path.exists(os.path.join(d, out)))
                s.expect(name + " allocates little", peak < 64 * 1024, "%d KiB" % peak)
    return s.finish()


if __name__ == "__main__":
    sys.exit(main())
