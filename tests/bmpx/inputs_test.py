"""bmpx convert from JPEG, TIFF, WebP, GIF and every kind of PNM, made here by
Pillow, ImageMagick or by hand: the pixels equal those of the library's own
decode (Pillow's, with the EXIF orientation applied), and damaged files are
refused in one sentence with nothing left behind."""

import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps

from cli_support import expect, finish, one_sentence, picture, run


def source(width=37, height=23, seed=3, mode="RGB"):
    image = Image.new("RGB", (width, height))
    image.putdata([p for row in picture(width, height, seed) for p in row])
    return image.convert(mode)


def saved(image, **options):
    out = io.BytesIO()
    image.save(out, **options)
    return out.getvalue()


def magick(data, *args):
    """ImageMagick's convert of PNG bytes into TIFF, with ARGS."""
    return subprocess.run(["convert", "png:-", *args, "tiff:-"], input=data, capture_output=True,
                          check=True).stdout


def exif(orientation):
    e = Image.Exif()
    e[0x0112] = orientation
    return e


def gif_frames(count):
    frames = [source(seed=s, mode="P") for s in range(count)]
    out = io.BytesIO()
    frames[0].save(out, "GIF", save_all=True, append_images=frames[1:])
    return out.getvalue()


def plain_pnm(magic, image):
    """P1, P2 or P3 by hand; the text is what netpbm's -plain writes."""
    w, h = image.size
    if magic == "P1":
        bits = ["1" if v < 128 else "0" for v in image.convert("L").getdata()]
        body = "\n".join("".join(bits[y * w:(y + 1) * w]) for y in range(h))
        return ("P1\n# plain\n%d %d\n%s\n" % (w, h, body)).encode()
    mode = "L" if magic == "P2" else "RGB"
    values = [v for p in image.convert(mode).getdata() for v in (p if mode == "RGB" else (p,))]
    return ("%s\n%d %d\n255\n%s\n" % (magic, w, h, " ".join(map(str, values)))).encode()


def pbm_raw(image):
    w, h = image.size
    grey = list(image.convert("L").getdata())
    rows = b""
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if grey[y * w + x] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        rows += bytes(row)
    return b"P4\n%d %d\n" % (w, h) + rows


def bitmap_of(image):
    return image.convert("L").point(lambda v: 0 if v < 128 else 255)


RGB, GREY, RGBA = source(), source(mode="L"), source(mode="RGBA")
RGBA.putalpha(source(seed=9, mode="L"))
PNG = saved(RGB, format="PNG")
RGBA_PNG = saved(RGBA, format="PNG")

# (name, bytes, the image expected, or None for Pillow's decode of the bytes)
CASES = [
    ("jpeg rgb", saved(RGB, format="JPEG", quality=90), None),
    ("jpeg grey", saved(GREY, format="JPEG"), None),
    ("jpeg progressive", saved(RGB, format="JPEG", progressive=True), None),
    ("jpeg 4:2:0", saved(RGB, format="JPEG", subsampling=2), None),
    ("tiff rgb", saved(RGB, format="TIFF"), None),
    ("tiff grey lzw", saved(GREY, format="TIFF", compression="tiff_lzw"), None),
    ("tiff rgba deflate", saved(RGBA, format="TIFF", compression="tiff_adobe_deflate"), None),
    ("tiff palette", saved(RGB.convert("P"), format="TIFF"), None),
    ("tiff 1-bit", saved(bitmap_of(RGB).convert("1"), format="TIFF"), None),
    # The top byte of each 16-bit sample is the grey; the low byte is noise.
    ("tiff 16-bit grey", saved(Image.frombytes("I;16", GREY.size, bytes(
        b for v in GREY.getdata() for b in (v ^ 0x5A, v))), format="TIFF"), GREY),
    ("tiff 16-bit rgb", magick(PNG, "-depth", "16"), RGB),
    ("tiff tiled", magick(PNG, "-define", "tiff:tile-geometry=16x16"), RGB),
    ("tiff big-endian", magick(PNG, "-define", "tiff:endian=msb"), RGB),
    ("webp lossless", saved(RGB, format="WEBP", lossless=True), None),
    ("webp lossy", saved(RGB, format="WEBP", quality=80), None),
    ("webp alpha", saved(RGBA, format="WEBP", lossless=True), None),
    ("gif", saved(RGB.convert("P"), format="GIF", interlace=False), None),
    ("gif interlaced", saved(source(37, 40).convert("P"), format="GIF", interlace=True), None),
    ("gif transparent", saved(RGB.convert("P"), format="GIF", transparency=0), None),
    ("pbm plain", plain_pnm("P1", RGB), bitmap_of(RGB)),
    ("pgm plain", plain_pnm("P2", RGB), GREY),
    ("ppm plain", plain_pnm("P3", RGB), RGB),
    ("pbm raw", pbm_raw(RGB), bitmap_of(RGB)),
    ("pgm raw", saved(GREY, format="PPM"), GREY),
] + [("jpeg orientation %d" % o, saved(RGB, format="JPEG", exif=exif(o)), None)
     for o in range(1, 9)]


def tiff_claiming(data, width, height):
    """A little-endian TIFF with its width and height tags set to the sizes given."""
    at = struct.unpack("<I", data[4:8])[0]
    out = bytearray(data)
    for i in range(struct.unpack("<H", data[at:at + 2])[0]):
        entry = at + 2 + 12 * i
        tag, kind = struct.unpack("<HH", data[entry:entry + 4])
        if tag in (256, 257):
            value = width if tag == 256 else height
            out[entry + 8:entry + 12] = struct.pack("<I", value) if kind == 4 else \
                struct.pack("<HH", value, 0)
    return bytes(out)


def decoded(data):
    return ImageOps.exif_transpose(Image.open(io.BytesIO(data)))


def same(a, b):
    return a.size == b.size and list(a.convert("RGBA").getdata()) == list(b.convert("RGBA").getdata())


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for name, data, expected in CASES:
            # The name says nothing: the kind is told from the bytes.
            path = os.path.join(tmp, "in.bin")
            with open(path, "wb") as f:
                f.write(data)
            want = expected if expected is not None else decoded(data)
            for out in ("out.png", "out.bmp"):
                target = os.path.join(tmp, out)
                depth = ["--depth", "32"] if out == "out.bmp" else []
                r = run("convert", path, target, *depth)
                expect(name, r.returncode == 0, "%s: %s" % (out, r.stderr))
                if r.returncode != 0:
                    continue
                got = Image.open(target)
                # BMP output at 32 bits keeps alpha; without alpha in, it is opaque.
                expect(name, same(got, want), "%s differs from the library's decode" % out)
                os.remove(target)
        # Standard input: TIFF and GIF are held to be read, then read the same.
        for name, data, _ in CASES:
            if name in ("tiff tiled", "gif interlaced", "jpeg orientation 6", "webp alpha"):
                r = run("convert", "-", "-", "--to", "png", input_bytes=data)
                expect(name + " from a pipe", r.returncode == 0 and
                       same(Image.open(io.BytesIO(r.stdout)), decoded(data)), r.stderr)

        # The frames after a GIF's first are named in a warning.
        r = run("convert", "-", os.path.join(tmp, "f.png"), input_bytes=gif_frames(3))
        expect("gif frames", r.returncode == 0 and "only the first of its 3 frames" in r.stderr,
               r.stderr)
        expect("gif frames", same(Image.open(os.path.join(tmp, "f.png")), source(seed=0, mode="P")))

        jpeg = saved(RGB, format="JPEG")
        sof = jpeg.index(b"\xff\xc0")
        huge_jpeg = jpeg[:sof + 5] + struct.pack(">HH", 60000, 60000) + jpeg[sof + 9:]
        gif = saved(RGB.convert("P"), format="GIF")
        huge_gif = gif[:6] + struct.pack("<HH", 65535, 65535) + gif[10:]
        huge_frame = bytearray(gif)
        at = gif.index(b"\x2c", 13 + 3 * 256)  # the first frame's descriptor
        huge_frame[at + 5:at + 9] = struct.pack("<HH", 65535, 65535)
        tiff = saved(RGB, format="TIFF")
        webp = saved(RGB, format="WEBP", quality=80)
        # A lossless WebP of 16383 x 16383 (the most it can say) in a few
        # bytes: one colour costs no bits a pixel.
        vp8l = saved(Image.new("RGB", (4, 4)), format="WEBP", lossless=True)
        bits = struct.unpack("<I", vp8l[21:25])[0] & ~((1 << 28) - 1)
        huge_webp = vp8l[:21] + struct.pack("<I", bits | 16382 | 16382 << 14) + vp8l[25:]
        cmyk = saved(RGB.convert("CMYK"), format="JPEG")
        png = saved(RGB, format="PNG")
        inside = png.index(b"IDAT") + 4  # the first byte of deflated data
        # (name, bytes, words of the sentence)
        bad = [
            ("png cut short", png[:len(png) // 2], "ends before its last row"),
            ("png cut in its header", png[:20], "ends before its last row"),
            ("png damaged", png[:inside] + bytes([png[inside] ^ 0xFF]) + png[inside + 1:],
             "PNG file is damaged"),
            ("jpeg cut short", jpeg[:len(jpeg) // 2], "ends before its last row"),
            ("jpeg claims 60000 x 60000", huge_jpeg, "more than the limit"),
            ("jpeg cmyk", cmyk, "CMYK"),
            # The frame header's sample precision said as 12.
            ("jpeg 12-bit", jpeg[:sof + 4] + b"\x0c" + jpeg[sof + 5:], "more than 8 bits"),
            ("tiff cut short", tiff[:len(tiff) // 2], "ends before its last row"),
            ("tiff cut before its directory", tiff[:8], "ends before its last row"),
            ("webp cut short", webp[:len(webp) // 2], "ends before its last row"),
            ("webp not webp", b"RIFF\x10\0\0\0WAVEfmt ", "not a WebP file"),
            ("tiff claims 60000 x 60000", tiff_claiming(tiff, 60000, 60000),
             "more than the limit"),
            ("tiff claims 16000 x 16000", tiff_claiming(tiff, 16000, 16000),
             "TIFF file is damaged"),
            ("gif cut short", gif[:len(gif) // 2], "ends before its last row"),
            ("gif cut in its screen descriptor", gif[:9], "ends before its last row"),
            ("gif claims 65535 x 65535", huge_gif, "more than the limit"),
            ("gif frame of 65535 x 65535", bytes(huge_frame), "more than the limit"),
            ("pgm cut short", saved(GREY, format="PPM")[:-10], "ends before its last row"),
            ("pbm plain not digits", b"P1\n2 2\n0 1 x 1\n", "not numbers"),
            ("nothing known", b"\x00\x01\x02\x03", "not a BMP, PNG, JPEG"),
        ]
        for name, data, words in bad:
            for out in ("o.png", "o.bmp"):
                path = os.path.join(tmp, "bad")
                with open(path, "wb") as f:
                    f.write(data)
                target = os.path.join(tmp, out)
                r = run("convert", path, target)
                one_sentence(name, r, 1, words)
                expect(name, not os.path.exists(target), "%s was left" % out)
                # No internal name: a result code, or the name a library knows the stream by.
                expect(name, "kErr" not in r.stderr and "(input: " not in r.stderr, r.stderr)
        # Within the default limit it is an image; under a lower one it is
        # refused from its header, before its rows' memory is taken.
        path = os.path.join(tmp, "bad")
        with open(path, "wb") as f:
            f.write(huge_webp)
        r = run("convert", path, os.path.join(tmp, "o.png"), "--max-pixels", "100000000")
        one_sentence("webp claims 16383 x 16383", r, 1, "more than the limit of 100,000,000")
        expect("tmp", sorted(os.listdir(tmp)) == ["bad", "f.png", "in.bin"], os.listdir(tmp))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
