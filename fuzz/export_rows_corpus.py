"""Seed corpus of export_rows_fuzz: every depth from every layout, in both
row orders, with one layout offered and with two.

usage: export_rows_corpus.py FOLDER
"""
import os
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
body = bytes((i * 37 + 11) & 0xFF for i in range(256))
n = 0
for depth in range(5):
    for layout in range(3):
        for orders in range(4):
            for second in (0, 0x10 | ((layout + 1) % 3) << 5):
                header = bytes([5, 3, layout | orders << 2 | second, depth, 16, 72 // 4, 96 // 4])
                with open(os.path.join(folder, "seed%03d" % n), "wb") as f:
                    f.write(header + body)
                n += 1
