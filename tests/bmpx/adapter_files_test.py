"""Files that other programs write, read by bmpx through the adapter: the
BMP files of ImageMagick (default settings: a version-5 header), Pillow and
netpbm, each converted by bmpx and compared with the image it was written
from; a JPEG inside a BMP named in one sentence; --strict as the module
alone reads.

usage: adapter_files_test.py BMPX
"""

import json
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image
from cli_support import expect, failures

BMPX = sys.argv[1]
IMAGEMAGICK = "/usr/bin/convert"

W, H = 9, 7


def run(*args, **kw):
    return subprocess.run([BMPX, *args], capture_output=True, **kw)


def rgb_pixels():
    return [((x * 29 + y * 7) % 256, (x * 61 + 40 * y) % 256, (255 - x * 17 - y * 5) % 256)
            for y in range(H) for x in range(W)]


def rgba_pixels():
    # Alpha 0, 255 and the values between, colours under every one of them.
    return [p + ((x * 32 + y * 3) % 256 if x < W - 1 else 255,)
            for (p, (x, y)) in zip(rgb_pixels(), ((x, y) for y in range(H) for x in range(W)))]


def few_pixels():
    colours = [(255, 0, 0), (0, 0, 255), (0, 160, 0), (250, 250, 250)]
    return [colours[(x + 2 * y) % 4] for y in range(H) for x in range(W)]


def write_ppm(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + bytes(c for p in pixels for c in p))


def write_pam_rgba(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                % (W, H) + bytes(c for p in pixels for c in p))


def read_pam(path):
    """(depth, [tuples]) of a PAM file that bmpx wrote."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    width, height, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    body = data[end:]
    expect(path + " size", (width, height) == (W, H), (width, height))
    return depth, [tuple(body[i:i + depth]) for i in range(0, len(body), depth)]


def header_size(path):
    with open(path, "rb") as f:
        return struct.unpack("<I", f.read(18)[14:18])[0]


def main():
    with tempfile.TemporaryDirectory() as d:
        def path(name):
            return os.path.join(d, name)

        write_ppm(path("rgb.ppm"), rgb_pixels())
        write_ppm(path("few.ppm"), few_pixels())
        write_pam_rgba(path("rgba.pam"), rgba_pixels())

        # (name, how the file is written, its header size, the pixels it holds)
        made = []

        def magick(name, source, size, pixels):
            subprocess.run([IMAGEMAGICK, path(source), path(name)], check=True)
            made.append((name, size, pixels))

        magick("magick24.bmp", "rgb.ppm", 124, rgb_pixels())
        magick("magick32.bmp", "rgba.pam", 124, rgba_pixels())
        magick("magick_few.bmp", "few.ppm", 124, few_pixels())

        for mode, pixels in (("RGB", rgb_pixels()), ("RGBA", rgba_pixels()),
                             ("P", few_pixels()), ("L", [(p[0],) * 3 for p in rgb_pixels()])):
            image = Image.new("RGBA" if mode == "RGBA" else "RGB", (W, H))
            image.putdata(pixels if mode != "L" else [p[:3] for p in pixels])
            if mode == "P":
                image = image.quantize(4)
            elif mode == "L":
                image = image.convert("L")
            image.save(path("pillow_%s.bmp" % mode))
            made.append(("pillow_%s.bmp" % mode, 40, pixels))

        for name, source, options, size in (("netpbm.bmp", "rgb.ppm", [], 40),
                                            ("netpbm_few.bmp", "few.ppm", [], 40),
                                            ("netpbm_os2.bmp", "few.ppm", ["-os2"], 12),
                                            ("netpbm_os2_24.bmp", "rgb.ppm",
                                             ["-os2", "-bpp", "24"], 12)):
            with open(path(source), "rb") as f, open(path(name), "wb") as out:
                subprocess.run(["ppmtobmp", *options], stdin=f, stdout=out,
                               stderr=subprocess.DEVNULL, check=True)
            pixels = rgb_pixels() if source == "rgb.ppm" else few_pixels()
            made.append((name, size, pixels))

        for name, size, pixels in made:
            expect(name + " header", header_size(path(name)) == size, header_size(path(name)))
            out = path(name + ".pam")
            r = run("convert", path(name), out)
            expect(name + " converts", r.returncode == 0 and r.stderr == b"", r.stderr)
            if r.returncode != 0:
                continue
            depth, got = read_pam(out)
            want = [p[:depth] for p in pixels]
            # A palette of greys stays grey: one sample a pixel.
            grey = name == "pillow_L.bmp"
            expect(name + " alpha", depth == (1 if grey else len(pixels[0])), depth)
            expect(name + " pixels", got == want, "%s\n!= %s" % (got[:4], want[:4]))

        # ImageMagick's 32-bit file through a pipe, and to a 32-bit BMP and back.
        with open(path("magick32.bmp"), "rb") as f:
            r = subprocess.run([BMPX, "convert", "-", path("piped.pam")], stdin=f,
                               capture_output=True)
        expect("a pipe", r.returncode == 0 and read_pam(path("piped.pam"))[1] == rgba_pixels(),
               r.stderr)
        r = run("convert", path("magick32.bmp"), path("again.bmp"), "--depth", "32")
        expect("to 32-bit BMP", r.returncode == 0, r.stderr)
        run("convert", path("again.bmp"), path("again.pam"))
        expect("32-bit BMP keeps the alpha", read_pam(path("again.pam"))[1] == rgba_pixels())

        # info: the header as stored, read as the 40-byte kind, what it ignores.
        r = run("info", path("magick32.bmp"), text=True)
        for words in ("124 bytes (version-5 header), read as a 40-byte info header",
                      "alpha mask        0xFF000000", "colour space      sRGB, ignored",
                      "decode            ok"):
            expect("info shows " + words, words in r.stdout, r.stdout)
        info = json.loads(run("info", path("magick32.bmp"), "--json", text=True).stdout)
        expect("info --json", info["adapted"] and info["alphaMask"] == 0xFF000000 and
               info["colourSpace"] == "sRGB" and info["decode"] == "ok", info)

        # --strict: the module alone, which refuses the version-5 header.
        r = run("--strict", "check", path("magick24.bmp"), text=True)
        expect("--strict", r.returncode == 1 and r.stderr.strip().endswith(
            "BMP version-5 header (124 bytes) is not supported."), r.stderr)
        r = run("--strict", "convert", path("netpbm_os2.bmp"), path("strict.pam"))
        expect("--strict reads a file the module reads", r.returncode == 0, r.stderr)

        # A JPEG and a PNG inside a version-5 header: one sentence naming each.
        subprocess.run([IMAGEMAGICK, path("rgb.ppm"), path("inside.jpg")], check=True)
        Image.new("RGB", (W, H)).save(path("inside.png"))
        for kind, compression, inside in (("JPEG", 4, "inside.jpg"), ("PNG", 5, "inside.png")):
            with open(path(inside), "rb") as f:
                data = f.read()
            header = struct.pack("<IiiHHIIiiII", 124, W, H, 1, 0, compression, len(data),
                                 2835, 2835, 0, 0) + b"\0" * 84
            name = path("inside_%s.bmp" % kind)
            with open(name, "wb") as f:
                f.write(b"BM" + struct.pack("<IHHI", 138 + len(data), 0, 0, 138) + header + data)
            r = run("check", name, text=True)
            lines = r.stderr.strip().split("\n")
            expect(kind + " in a BMP", r.returncode == 1 and len(lines) == 1 and
                   kind in lines[0] and lines[0].startswith("bmpx: "), r.stderr)

    if failures:
        print("\n".join("FAIL " + f for f in failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
