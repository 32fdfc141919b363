"""Seeds for bmpx's decoded-input fuzz targets: small files of KIND (jpeg,
tiff, webp or gif) in their common variants, made by Pillow, into FOLDER."""

import io
import os
import sys

from PIL import Image


def picture(width, height, seed):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 37 + seed) % 256, (y * 53 + seed) % 256, (x * y) % 256)
                   for y in range(height) for x in range(width)])
    return image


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
    elif kind == "gif":
        yield rgb.convert("P"), dict(format="GIF", interlace=False)
        yield picture(9, 20, 3).convert("P"), dict(format="GIF", interlace=True)
        yield rgb.convert("P"), dict(format="GIF", transparency=0)
        yield rgb.convert("P"), dict(format="GIF", save_all=True,
                                     append_images=[picture(13, 7, 5).convert("P")])


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    for i, (image, options) in enumerate(variants(kind)):
        out = io.BytesIO()
        image.save(out, **options)
        with open(os.path.join(folder, "%s%d" % (kind, i)), "wb") as f:
            f.write(out.getvalue())


if __name__ == "__main__":
    main()
