"""Independent checks of BMP files that bmpx wrote, through Pillow.

  export_check.py make KIND PATH W H     write a test input (a PNG of KIND)
  export_check.py compare SOURCE BMP HOW  compare the BMP's pixels with SOURCE

HOW is "exact" (every RGB value equal), "332" (every colour one of the
built-in 3-3-2 table's, and near the source), "555" (within the 5-bit
steps of a 16-bit file) or "psnr:N" (a peak signal-to-noise ratio of at
least N dB). Prints one line; exit status 0 when it holds.
"""
import math
import sys

from PIL import Image


def pattern(w, h):
    return [((x * 37 + y * 3) % 256, (y * 29 + x) % 256, (x * y + 11) % 256)
            for y in range(h) for x in range(w)]


def make(kind, path, w, h):
    rgb = Image.new("RGB", (w, h))
    rgb.putdata(pattern(w, h))
    if kind == "rgb":
        rgb.save(path)
    elif kind == "rgba":
        im = rgb.convert("RGBA")
        im.putalpha(Image.linear_gradient("L").resize((w, h)))
        im.save(path)
    elif kind == "gray":
        rgb.convert("L").save(path)
    elif kind == "gray16":
        gray = rgb.convert("L")
        im = Image.new("I;16", (w, h))
        # The low byte varies so that only its high byte gives the gray back.
        im.putdata([v * 256 + (v * 7) % 256 for v in gray.getdata()])
        im.save(path)
        gray.save(path + ".ref.png")
    elif kind == "graya":
        im = rgb.convert("LA")
        im.save(path)
    elif kind == "palette":
        rgb.convert("P", palette=Image.ADAPTIVE, colors=200).save(path)
    elif kind == "palette4":
        rgb.convert("P", palette=Image.ADAPTIVE, colors=16).save(path, bits=4)
    elif kind == "interlaced":
        rgb.save(path, interlace=1)
    elif kind == "ppm":
        rgb.save(path, format="PPM")
    elif kind == "pgm":
        rgb.convert("L").save(path, format="PPM")
    else:
        raise SystemExit("unknown kind " + kind)


def level3(v):
    return (v << 5) | (v << 2) | (v >> 1)


TABLE332 = {(level3(i >> 5), level3((i >> 2) & 7), (i & 3) * 85) for i in range(256)}


def compare(source_path, bmp_path, how):
    source = Image.open(source_path)
    bmp = Image.open(bmp_path)
    if bmp.format != "BMP":
        return "not read as a BMP file"
    if source.size != bmp.size:
        return "size %s, not %s" % (bmp.size, source.size)
    if source.mode == "I;16":
        source = source.point(lambda v: v / 257).convert("L")
    want = list(source.convert("RGB").getdata())
    got = list(bmp.convert("RGB").getdata())
    if how == "exact":
        for i, (a, b) in enumerate(zip(want, got)):
            if a != b:
                return "pixel %d is %s, not %s" % (i, b, a)
        return None
    if how == "555":
        for i, (a, b) in enumerate(zip(want, got)):
            if any(abs(x - y) > 8 for x, y in zip(a, b)):
                return "pixel %d is %s, far from %s" % (i, b, a)
        return None
    if how == "332":
        error = 0
        for i, (a, b) in enumerate(zip(want, got)):
            if b not in TABLE332:
                return "pixel %d is %s, not a colour of the 3-3-2 table" % (i, b)
            error += sum((x - y) ** 2 for x, y in zip(a, b))
        mean = error / (3 * len(want))
        if mean > 40 ** 2:
            return "the dithered image is too far from the source (mean square error %.0f)" % mean
        return None
    if how.startswith("psnr:"):
        error = sum((x - y) ** 2 for a, b in zip(want, got) for x, y in zip(a, b))
        if error == 0:
            return None
        psnr = 10 * math.log10(255 ** 2 * 3 * len(want) / error)
        if psnr < float(how[5:]):
            return "PSNR %.1f dB, less than %s dB" % (psnr, how[5:])
        return None
    return "unknown comparison " + how


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
        print("ok")
        return 0
    problem = compare(sys.argv[2], sys.argv[3], sys.argv[4])
    print(problem or "ok")
    return 1 if problem else 0


if __name__ == "__main__":
    sys.exit(main())
