"""Seeds for bmpx's decoded-input fuzz targets: small files of KIND (jpeg,
tiff, webp, gif, png or pnm) in their common variants, made by Pillow or by
hand, into FOLDER."""

import io
import os
import sys

from PIL import Image


def picture(width, height, seed):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 37 + seed) % 256, (y * 53 + seed) % 256, (x * y) % 256)
                   for y in range(height) for x in range(width)])
    return image


def plain(magic, image, maxval=255):
    """A plain PNM (P1, P2 or P3) of `image`, as netpbm's -plain writes it."""
    w, h = image.size
    if magic == "P1":
        bits = ["1" if v < 128 else "0" for v in image.convert("L").getdata()]
        return ("P1\n%d %d\n%s\n" % (w, h, " ".join(bits))).encode()
    mode = "L" if magic == "P2" else "RGB"
    values = [v * maxval // 255 for p in image.convert(mode).getdata()
              for v in (p if mode == "RGB" else (p,))]
    return ("%s\n# seed\n%d %d\n%d\n%s\n" % (magic, w, h, maxval,
                                             " ".join(map(str, values)))).encode()


def pnm_seeds():
    rgb = picture(13, 7, 1)
    out = io.BytesIO()
    rgb.save(out, "PPM")
    yield out.getvalue()
    out = io.BytesIO()
    rgb.convert("L").save(out, "PPM")
    yield out.getvalue()
    out = io.BytesIO()
    rgb.convert("1").save(out, "PPM")
    yield out.getvalue()
    yield plain("P1", rgb)
    yield plain("P2", rgb, 1000)
    yield plain("P3", rgb)
    raw = bytes(v for p in rgb.convert("RGBA").getdata() for v in p)
    yield b"P7\nWIDTH 13\nHEIGHT 7\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + raw
    yield b"P5\n3 2\n65535\n" + bytes(range(12))


def variants(kind):
    rgb, tall = picture(13, 7, 1), picture(5, 19, 2)
    grey, rgba = rgb.convert("L"), rgb.convert("RGBA")
    if kind == "jpeg":
        exif = Image.Exif()
        exif[0x0112] = 6
        yield rgb, dict(format="JPEG")
        yield grey, dict(format="JPEG")
        yield tall, dict(format="JPEG", progressive=True)
        yield rgb, dict(format="JPEG", exif=exif)
        yield rgb, dict(format="JPEG", subsampling=0, quality=95)
    elif kind == "tiff":
        yield rgb, dict(format="TIFF")
        yield grey, dict(format="TIFF", compression="tiff_lzw")
        yield rgba, dict(format="TIFF", compression="tiff_adobe_deflate")
        yield rgb.convert("P"), dict(format="TIFF", compression="packbits")
        yield grey.convert("1"), dict(format="TIFF")
        yield tall, dict(format="TIFF", compression="jpeg")
    elif kind == "webp":
        yield rgb, dict(format="WEBP", lossless=True)
        yield tall, dict(format="WEBP", quality=50)
        yield rgba, dict(format="WEBP", lossless=True)
        yield rgba, dict(format="WEBP", quality=50)
    elif kind == "png":
        yield rgb, dict(format="PNG")
        yield rgba, dict(format="PNG", compress_level=1)
        yield grey, dict(format="PNG")
        yield rgb.convert("LA"), dict(format="PNG")
        yield rgb.convert("P"), dict(format="PNG", transparency=3)
        yield tall, dict(format="PNG", compress_level=0)
        yield grey.convert("1"), dict(format="PNG")
    elif kind == "gif":
        yield rgb.convert("P"), dict(format="GIF", interlace=False)
        yield picture(9, 20, 3).convert("P"), dict(format="GIF", interlace=True)
        yield rgb.convert("P"), dict(format="GIF", transparency=0)
        yield rgb.convert("P"), dict(format="GIF", save_all=True,
                                     append_images=[picture(13, 7, 5).convert("P")])


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    if kind == "pnm":
        seeds = list(pnm_seeds())
    else:
        seeds = []
        for image, options in variants(kind):
            out = io.BytesIO()
            image.save(out, **options)
            seeds.append(out.getvalue())
    for i, data in enumerate(seeds):
        with open(os.path.join(folder, "%s%d" % (kind, i)), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
