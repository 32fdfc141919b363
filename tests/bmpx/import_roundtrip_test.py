"""Every BMP variant that the reader accepts, written byte by byte by
import_bmp_writer, converted by bmpx to PNG and to PAM, and compared pixel for
pixel with the picture the file was written from; Pillow, an independent
decoder, reads the same BMP file and must agree, apart from the deliberate
differences listed in docs/bmpx.md (marked `peer` below).

usage: import_roundtrip_test.py BMPX
"""

import os
import subprocess
import sys
import tempfile

# The helpers are imported without leaving compiled copies beside the sources.
sys.dont_write_bytecode = True
import import_bmp_writer as w  # noqa: E402

# Palettes with no grey entries, so that Pillow keeps them as palettes.
PAL2 = [(200, 30, 40), (20, 210, 90)]
PAL4 = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (250, 200, 10)]
PAL16 = [(16 * i, 255 - 16 * i, (37 * i) % 256) for i in range(16)]
PAL256 = [(i, (i * 7) % 256, 255 - i) for i in range(256)]


def indices(width, height, colours, seed=1):
    return [[(x * 3 + y * 5 + seed) % colours for x in range(width)] for y in range(height)]


def rle_rows(width, height, colours, blank=False):
    """Runs, stretches of different pixels, a row ending in zeros, a blank row if asked."""
    rows = []
    for y in range(height):
        row = [(y + 1) % colours] * (width // 3)
        row += [(x * 5 + y) % colours for x in range(width // 3)]
        row += [0 if y == 1 else 1 + y % (colours - 1)] * (width - len(row))
        rows.append([0] * width if blank and y == 2 else row)
    return rows


def gappy_rows(width, height, colours):
    """Rows with gaps of index 0 that an encoder crosses with deltas."""
    rows = []
    for y in range(height):
        row = [0] * width
        for x in range(width):
            if (x // 6 + y) % 2 == 0:
                row[x] = 1 + (x + y) % (colours - 1)
        rows.append(row)
    return rows


def rle_variant(name, bits, rows, palette, top_down=False, peer=None, **options):
    codes = w.rle_encode(bits, rows, top_down=top_down, **options)
    data = w.rle_bmp(bits, len(rows[0]), len(rows), codes, palette, top_down)
    expected = [[w.palette_colour(palette, i) for i in r] for r in rows]
    return name, data, expected, peer


def pixels16(width, height):
    return [[(x * 2311 + y * 977 + 5) & 0xFFFF for x in range(width)] for y in range(height)]


def pixels32(width, height, alpha):
    return [[(alpha(x, y) << 24) | ((x * 40) & 0xFF) << 16 | ((y * 60) & 0xFF) << 8 | (x * y) & 0xFF
             for x in range(width)] for y in range(height)]


def rgb_rows(width, height):
    return [[((x * 50) % 256, (y * 80) % 256, (x * y * 20) % 256) for x in range(width)]
            for y in range(height)]


def variants():
    v = []

    def add(name, made, peer=None):
        v.append((name, made[0], made[1], peer))

    add("1-bit bottom-up", w.indexed_bmp(1, indices(13, 5, 2), PAL2))
    add("1-bit top-down", w.indexed_bmp(1, indices(13, 5, 2), PAL2, top_down=True))
    add("1-bit core header", w.indexed_bmp(1, indices(9, 3, 2), PAL2, core=True))
    add("2-bit", w.indexed_bmp(2, indices(7, 3, 4), PAL4), peer="no 2-bit files")
    add("4-bit", w.indexed_bmp(4, indices(9, 4, 16), PAL16))
    add("4-bit, indices past a table of 5", w.indexed_bmp(4, indices(9, 4, 8), PAL16[:5]),
        peer="indices past the table")
    add("4-bit core header", w.indexed_bmp(4, indices(5, 4, 16), PAL16, core=True))
    add("8-bit", w.indexed_bmp(8, indices(11, 6, 256), PAL256))
    add("8-bit, 20 colours used", w.indexed_bmp(8, indices(11, 6, 20), PAL256[:20]))
    add("8-bit, 300 colours used", w.indexed_bmp(8, indices(6, 3, 256), PAL256, surplus=44),
        peer="more than 256 colours used")
    add("8-bit, a gap after the table", w.indexed_bmp(8, indices(6, 3, 256), PAL256, gap=b"\xEE" * 10))
    add("8-bit top-down", w.indexed_bmp(8, indices(11, 6, 256), PAL256, top_down=True))
    add("8-bit core header", w.indexed_bmp(8, indices(7, 2, 256), PAL256, core=True))
    add("16-bit 5-5-5", w.bmp16(pixels16(7, 4)), peer="16-bit channels rounded, not repeated")
    add("16-bit bit fields 5-6-5", w.bmp16(pixels16(7, 4), (0xF800, 0x07E0, 0x001F)),
        peer="16-bit channels rounded, not repeated")
    add("16-bit bit fields 5-5-5 top-down", w.bmp16(pixels16(7, 4), (0x7C00, 0x03E0, 0x001F), True),
        peer="16-bit channels rounded, not repeated")
    add("24-bit", w.bmp24(rgb_rows(5, 3)))
    add("24-bit top-down", w.bmp24(rgb_rows(5, 3), top_down=True))
    add("24-bit core header", w.bmp24(rgb_rows(3, 2), core=True))
    # Large enough that a PNG is written in several bands, compressed apart.
    add("24-bit, many bands", w.bmp24(rgb_rows(301, 250)))
    add("24-bit top-down, many bands", w.bmp24(rgb_rows(301, 250), top_down=True))
    add("24-bit, rows longer than deflate's window", w.bmp24(rgb_rows(11000, 5)))
    add("8-bit, many bands", w.indexed_bmp(8, indices(700, 200, 256), PAL256))
    add("32-bit with alpha", w.bmp32(pixels32(6, 3, lambda x, y: (x * 40 + y) & 0xFF)),
        peer="alpha of 32-bit files")
    add("32-bit with alpha all 0, written opaque", w.bmp32(pixels32(6, 3, lambda x, y: 0)))
    add("32-bit bit fields, default masks", w.bmp32(pixels32(4, 2, lambda x, y: 255),
                                                    (0xFF0000, 0xFF00, 0xFF)))
    add("32-bit bit fields, colour in the top byte", w.bmp32(pixels32(4, 2, lambda x, y: x * 9),
                                                             (0xFF000000, 0xFF0000, 0xFF00)))
    v.append(rle_variant("RLE8", 8, rle_rows(17, 5, 256), PAL256))
    v.append(rle_variant("RLE8 top-down", 8, rle_rows(17, 5, 256), PAL256, top_down=True))
    v.append(rle_variant("RLE8 with a blank row", 8, rle_rows(17, 5, 256, blank=True), PAL256,
                         peer="a bare end of line"))
    v.append(rle_variant("RLE8 without an end of bitmap", 8, rle_rows(9, 4, 256), PAL256,
                         end_of_bitmap=False))
    v.append(rle_variant("RLE8, early end of bitmap", 8, rle_rows(9, 3, 256) + [[0] * 9] * 3,
                         PAL256, early_end=True, peer="an early end of bitmap"))
    v.append(rle_variant("RLE8 with deltas", 8, gappy_rows(24, 4, 256), PAL256, use_delta=True,
                         peer="RLE deltas"))
    v.append(rle_variant("RLE4", 4, rle_rows(18, 5, 16), PAL16))
    v.append(rle_variant("RLE4 with odd absolute runs", 4, rle_rows(21, 5, 16), PAL16,
                         peer="odd RLE4 absolute runs"))
    v.append(rle_variant("RLE4, even absolute runs", 4, [[1, 2, 3, 4, 5, 5, 5, 5, 6, 7, 8, 9]] * 3,
                         PAL16))
    v.append(rle_variant("RLE4 with deltas", 4, gappy_rows(24, 4, 16), PAL16, use_delta=True,
                         peer="RLE deltas"))
    return v


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    width, height, depth = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH"))
    body = data[end:]
    assert len(body) == width * height * depth, "PAM body of %d bytes" % len(body)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            p = body[(y * width + x) * depth:(y * width + x + 1) * depth]
            row.append(tuple(p) + ((255,) if depth == 3 else ()))
        rows.append(row)
    return rows


def pillow_rows(path):
    from PIL import Image

    with Image.open(path) as image:
        rgba = image.convert("RGBA")
        width, height = rgba.size
        flat = list(rgba.getdata())
    return [flat[y * width:(y + 1) * width] for y in range(height)]


# Differences with the peer that still let part of its picture be compared:
# channels within a tolerance, or the colour without the alpha.
PARTLY = {"16-bit channels rounded, not repeated": (1, False), "alpha of 32-bit files": (0, True)}


def same(p, q, tolerance=0, rgb_only=False):
    n = 3 if rgb_only else 4
    return all(abs(a - b) <= tolerance for a, b in zip(tuple(p)[:n], tuple(q)[:n]))


def first_difference(got, expected, tolerance=0, rgb_only=False):
    if len(got) != len(expected):
        return "%d rows instead of %d" % (len(got), len(expected))
    for y, (a, b) in enumerate(zip(got, expected)):
        if len(a) != len(b):
            return "row %d: %d pixels instead of %d" % (y, len(a), len(b))
        for x, (p, q) in enumerate(zip(a, b)):
            if not same(p, q, tolerance, rgb_only):
                return "pixel (%d, %d): %s instead of %s" % (x, y, tuple(p), tuple(q))
    return None


def main():
    bmpx = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for n, (name, data, expected, peer) in enumerate(variants()):
            bmp = os.path.join(folder, "v%d.bmp" % n)
            with open(bmp, "wb") as f:
                f.write(data)
            for ext, reader in ((".png", pillow_rows), (".pam", read_pam)):
                out = os.path.join(folder, "v%d%s" % (n, ext))
                run = subprocess.run([bmpx, "convert", bmp, out], capture_output=True, text=True)
                if run.returncode != 0:
                    failures.append("%s to %s: exit %d: %s" % (name, ext, run.returncode,
                                                               run.stderr.strip()))
                    continue
                problem = first_difference(reader(out), expected)
                if problem:
                    failures.append("%s by bmpx to %s: %s" % (name, ext, problem))
            if peer and peer not in PARTLY:
                continue
            tolerance, rgb_only = PARTLY.get(peer, (0, False))
            try:
                problem = first_difference(pillow_rows(bmp), expected, tolerance, rgb_only)
            except (OSError, ValueError) as e:
                problem = "refused: %s" % e
            if problem:
                failures.append("%s by Pillow: %s" % (name, problem))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
