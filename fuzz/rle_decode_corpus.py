"""Seed corpus of the RLE decoder fuzz targets: code streams with runs,
absolute runs, deltas, blank rows and early ends, each behind the four bytes
that give width, height and the layout and row order.

usage: rle_decode_corpus.py BITS FOLDER
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "bmpx"))
sys.dont_write_bytecode = True  # no compiled copies beside the sources

import import_bmp_writer as w  # noqa: E402

bits, folder = int(sys.argv[1]), sys.argv[2]
os.makedirs(folder, exist_ok=True)
colours = 256 if bits == 8 else 16


def rows(width, height, seed):
    out = []
    for y in range(height):
        row = [((x // 3 + y + seed) % colours) if (x // 5 + y) % 3 else 0 for x in range(width)]
        out.append(row if y % 4 != 2 else [0] * width)
    return out


n = 0
for width, height in ((1, 1), (5, 3), (12, 4), (33, 6)):
    for delta in (False, True):
        for flags in (0, 1, 2, 3):
            picture = rows(width, height, n)
            codes = w.rle_encode(bits, picture, top_down=bool(flags & 2), use_delta=delta,
                                 early_end=n % 2 == 1, end_of_bitmap=n % 3 != 2)
            with open(os.path.join(folder, "seed%03d" % n), "wb") as f:
                f.write(struct.pack("<HBB", width - 1, height, flags) + codes)
            n += 1
