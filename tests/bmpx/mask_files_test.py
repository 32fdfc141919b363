"""Bit fields of any width and alpha at any mask, read by bmpx through the
adapter's transcoding, and 32-bit files with alpha written so that others
read it:

- files with the masks of the usual suites' files and of image tools, made
  here, converted to PAM and compared with values worked out by hand; info
  names the transcoding, --strict keeps the module's reading;
- ImageMagick's ARGB1555 and ARGB4444 files, read with their alpha;
- a 32-bit file from an RGBA PNG read back with its alpha by Pillow, the
  stock gdk-pixbuf loader and ImageMagick; from an RGB PNG, and with
  --header 40, the module's 40-byte file.

usage: mask_files_test.py BMPX
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image
from cli_support import expect, failures

BMPX = sys.argv[1]
IMAGEMAGICK = "/usr/bin/convert"


def run(*args):
    return subprocess.run([BMPX, *args], capture_output=True)


# name, header size, bits, masks (red, green, blue, alpha)
CASES = [
    ("rgb32bf", 40, 32, (0xFF000000, 0x00000FF0, 0x00FF0000, 0)),
    ("rgb32-111110", 124, 32, (0xFFE00000, 0x001FFC00, 0x000003FF, 0)),
    ("rgb32-7187", 124, 32, (0xFE000000, 0x01FFFF80, 0x0000007F, 0)),
    ("rgba32-1010102", 124, 32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)),
    ("rgba32-61754", 124, 32, (0xFC000000, 0x03FFFE00, 0x000001F0, 0x0000000F)),
    ("rgba32-81284", 108, 32, (0xFF000000, 0x00FFF000, 0x00000FF0, 0x0000000F)),
    ("rgb16-3103", 124, 16, (0xE000, 0x1FF8, 0x0007, 0)),
    ("rgb16-231", 40, 16, (0x0030, 0x000E, 0x0001, 0)),
    ("rgba16-1924", 124, 16, (0x8000, 0x7FC0, 0x0030, 0x000F)),
    ("rgba16-4444", 124, 16, (0x0F00, 0x00F0, 0x000F, 0xF000)),
    ("rgba16-5551", 124, 16, (0x7C00, 0x03E0, 0x001F, 0x8000)),
]

# A channel's sample value by its width and its reading, worked out by hand:
# up to 7 bits repeated from the top, from 8 on the top 8 (0xB3, the bits
# below set and dropped).
SAMPLE = {1: 0b1, 2: 0b01, 3: 0b101, 4: 0b1001, 5: 0b10011, 6: 0b101101, 7: 0b1011010}
SAMPLE_READ = {0: 0, 1: 0xFF, 2: 0x55, 3: 0xB6, 4: 0x99, 5: 0x9C, 6: 0xB6, 7: 0xB5}


def width(mask):
    return bin(mask).count("1")


def lowest(mask):
    return (mask & -mask).bit_length() - 1 if mask else 0


def sample(w):
    return SAMPLE[w] if w < 8 else 0xB3 << (w - 8) | ((1 << (w - 8)) - 1)


def sample_read(w):
    return SAMPLE_READ[w] if w < 8 else 0xB3


def bmp_file(header_size, bits, masks, rows, w):
    """A bottom-up bit-field file of `rows` (lists of stored pixel values,
    the bottom row first)."""
    data = b""
    for row in rows:
        packed = b"".join(struct.pack("<H" if bits == 16 else "<I", p) for p in row)
        data += packed + b"\0" * (-len(packed) % 4)
    info = struct.pack("<IiiHHIIiiII", header_size, w, len(rows), 1, bits, 3, len(data), 2835,
                       2835, 0, 0)
    if header_size == 40:
        table = struct.pack("<III", *masks[:3])
    else:
        table = b""
        info += struct.pack("<IIII", *masks) + (b"sRGB" if header_size >= 108 else b"")
        info += b"\0" * (header_size - len(info))
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + table + data


def case_file(header_size, bits, masks):
    """Rows of 0, all ones and the samples, the second the other way round;
    and the RGBA it must read as, rows from the top."""
    ones = 0
    both = 0
    for m in masks:
        ones |= m
        both |= sample(width(m)) << lowest(m) if m else 0
    stored = [[0, ones, both], [both, ones, 0]]

    def reading(pixel):
        out = []
        for k, m in enumerate(masks):
            value = 0 if pixel == 0 else (0xFF if pixel == ones else sample_read(width(m)))
            out.append(value if m else (0xFF if k == 3 else 0))
        return tuple(out)

    want = [reading(p) for p in stored[1]] + [reading(p) for p in stored[0]]
    return bmp_file(header_size, bits, masks, stored, 3), want


def read_pam(path):
    """(width, height, depth, [tuples])."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    w, h, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    body = data[end:]
    return w, h, depth, [tuple(body[i:i + depth]) for i in range(0, len(body), depth)]


def close(a, b, within):
    return len(a) == len(b) and all(
        len(p) == len(q) and all(abs(x - y) <= within for x, y in zip(p, q)) for p, q in zip(a, b))


def widen(value, w):
    """The rule, for files made elsewhere: w bits to 8."""
    if w == 0:
        return 0
    if w >= 8:
        return value >> (w - 8)
    out, at = 0, 8 - w
    while True:
        out |= value << at if at >= 0 else value >> -at
        if at <= 0:
            return out
        at -= w


def rule_reading(path):
    """What the rule gives for a bit-field file, from its masks and stored
    pixels: RGBA rows from the top."""
    with open(path, "rb") as f:
        data = f.read()
    offset, size = struct.unpack("<I", data[10:14])[0], struct.unpack("<I", data[14:18])[0]
    w, h = struct.unpack("<ii", data[18:26])
    bits = struct.unpack("<H", data[28:30])[0]
    masks = struct.unpack("<IIII", data[54:70]) if size >= 56 else \
        struct.unpack("<III", data[54:66]) + (0,)
    row_bytes = (w * bits // 8 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        at = offset + y * row_bytes
        row = []
        for x in range(w):
            p = struct.unpack_from("<H" if bits == 16 else "<I", data, at + x * bits // 8)[0]
            row.append(tuple(widen((p & m) >> lowest(m), width(m)) if m else (255 if k == 3 else 0)
                             for k, m in enumerate(masks)))
        rows.append(row)
    if h > 0:
        rows.reverse()
    return [p for row in rows for p in row]


def main():
    with tempfile.TemporaryDirectory() as d:
        def path(name):
            return os.path.join(d, name)

        # Every mask kind, within 1 of the values worked out by hand.
        for name, size, bits, masks in CASES:
            data, want = case_file(size, bits, masks)
            with open(path(name + ".bmp"), "wb") as f:
                f.write(data)
            r = run("convert", path(name + ".bmp"), path(name + ".pam"))
            expect(name + " converts", r.returncode == 0 and r.stderr == b"", r.stderr)
            if r.returncode != 0:
                continue
            w, h, depth, got = read_pam(path(name + ".pam"))
            expect(name + " alpha", depth == (4 if masks[3] else 3), depth)
            want = [p if depth == 4 else p[:3] for p in want]
            expect(name + " pixels", (w, h) == (3, 2) and close(got, want, 1), (got, want))
            info = json.loads(run("info", "--json", path(name + ".bmp")).stdout)
            expect(name + " info", info.get("adapter") == "masks transcoded", info.get("adapter"))

        # --strict: the module's reading. The sample pixel (bottom right) at
        # 32 bits gives the byte each mask starts in, at 16 bits a 3-bit
        # channel without its repeat and a 10-bit one 0.
        for name, index, want in (("rgb32-111110", 1, (0xE0, 0x7C, 0xCF)),
                                  ("rgb16-3103", 6, (0xA0, 0x00, 0xA0))):
            _, _, bits, masks = CASES[index]
            data, transcoded = case_file(40, bits, masks)
            with open(path("strict.bmp"), "wb") as f:
                f.write(data)
            r = run("--strict", "convert", path("strict.bmp"), path("strict.pam"))
            expect(name + " strict converts", r.returncode == 0, r.stderr)
            if r.returncode == 0:
                got = read_pam(path("strict.pam"))[3]
                expect(name + " strict", got[5][:3] == want, got[5])
            adapted = run("convert", path("strict.bmp"), path("adapted.pam"))
            expect(name + " adapted", adapted.returncode == 0 and
                   read_pam(path("adapted.pam"))[3][5][:3] == transcoded[5][:3])

        # Masks with a gap keep the module's reading, and info says so.
        data, _ = case_file(124, 32, (0xF0F00000, 0xFF00, 0xFF, 0))
        with open(path("gap.bmp"), "wb") as f:
            f.write(data)
        text = run("info", path("gap.bmp")).stdout.decode()
        expect("gap info", "overlap or have gaps" in text and "masks transcoded" not in text, text)

        # ImageMagick's 16-bit files with alpha.
        pixels = [((x * 37) % 256, (x * 71 + 20) % 256, (255 - x * 23) % 256,
                   x * 29 if x < 6 else 255) for x in range(9)] * 3
        source = Image.new("RGBA", (9, 3))
        source.putdata(pixels)
        source.save(path("alpha.png"))
        for subtype in ("ARGB1555", "ARGB4444"):
            name = path(subtype + ".bmp")
            subprocess.run([IMAGEMAGICK, path("alpha.png"), "-define", "bmp:subtype=" + subtype,
                            name], check=True)
            r = run("convert", name, path(subtype + ".pam"))
            expect(subtype + " converts", r.returncode == 0 and r.stderr == b"", r.stderr)
            if r.returncode != 0:
                continue
            w, h, depth, got = read_pam(path(subtype + ".pam"))
            expect(subtype + " alpha", depth == 4, depth)
            expect(subtype + " pixels", close(got, rule_reading(name), 1), got)
            expect(subtype + " alpha varies", len({p[3] for p in got}) > 1, got)

        # Writing: an RGBA PNG at 32 bits keeps its alpha for other readers.
        r = run("convert", path("alpha.png"), path("alpha32.bmp"), "--depth", "32")
        expect("alpha write", r.returncode == 0 and r.stderr == b"", r.stderr)
        with open(path("alpha32.bmp"), "rb") as f:
            v5 = f.read()
        head = struct.unpack("<IHHIIiiHHI", v5[2:34])
        expect("alpha header", head[4] == 124 and head[8] == 32 and head[9] == 3, head)
        expect("alpha masks", struct.unpack("<IIII", v5[54:70]) ==
               (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) and v5[70:74] == b"BGRs")
        expect("alpha sizes", head[0] == len(v5) and head[3] == 138, head)
        pillow = Image.open(path("alpha32.bmp"))
        expect("Pillow reads alpha", pillow.mode == "RGBA" and list(pillow.getdata()) == pixels,
               pillow.mode)
        subprocess.run([IMAGEMAGICK, path("alpha32.bmp"), "-depth", "8", path("magick.pam")],
                       check=True)
        expect("ImageMagick reads alpha", read_pam(path("magick.pam"))[3] == pixels)
        stock_loader(path, pixels)

        # The same at --header 40: the module's file, the same pixel bytes.
        r = run("convert", path("alpha.png"), path("alpha40.bmp"), "--depth", "32",
                "--header", "40")
        with open(path("alpha40.bmp"), "rb") as f:
            info40 = f.read()
        expect("header 40", r.returncode == 0 and struct.unpack("<I", info40[14:18])[0] == 40 and
               info40[54:] == v5[138:] and len(info40) + 84 == len(v5))

        # Without alpha, the 40-byte file whatever the option.
        source.convert("RGB").save(path("rgb.png"))
        files = []
        for option in ([], ["--header", "auto"], ["--header", "40"]):
            run("convert", path("rgb.png"), path("rgb32.bmp"), "--depth", "32", *option)
            with open(path("rgb32.bmp"), "rb") as f:
                files.append(f.read())
        expect("RGB at 32", struct.unpack("<I", files[0][14:18])[0] == 40 and
               files[0] == files[1] == files[2])
        bad = run("convert", path("rgb.png"), path("x.bmp"), "--header", "108")
        expect("bad header", bad.returncode == 2, bad.stderr)

    if failures:
        print("\n".join("FAIL " + f for f in failures))
        sys.exit(1)


def stock_loader(path, pixels):
    """The stock gdk-pixbuf loader, alone in a cache of the test's own,
    reads the file with its alpha: the thumbnailer writes what it loads."""
    query = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_query_loaders",
                            "gdk-pixbuf-2.0"], capture_output=True, text=True).stdout.strip()
    folder = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_moduledir", "gdk-pixbuf-2.0"],
                            capture_output=True, text=True).stdout.strip()
    thumbnailer = shutil.which("gdk-pixbuf-thumbnailer")
    loaders = [os.path.join(folder, name) for name in ("libpixbufloader-bmp.so",
                                                       "libpixbufloader-png.so")]
    cache = subprocess.run([query, *loaders], capture_output=True, text=True)
    expect("stock loader cache", cache.returncode == 0 and thumbnailer, cache.stderr)
    if cache.returncode != 0 or not thumbnailer:
        return
    with open(path("stock.cache"), "w") as f:
        f.write(cache.stdout)
    env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=path("stock.cache"))
    r = subprocess.run([thumbnailer, "-s", "9", path("alpha32.bmp"), path("stock.png")], env=env,
                       capture_output=True)
    expect("stock loader reads it", r.returncode == 0, r.stderr)
    if r.returncode == 0:
        back = Image.open(path("stock.png"))
        expect("stock loader alpha", back.mode == "RGBA" and list(back.getdata()) == pixels,
               (back.mode, back.size))


if __name__ == "__main__":
    main()
