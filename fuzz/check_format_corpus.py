"""Seed corpus of check_format_fuzz: storages that begin with "BM", with
other bytes, and with too few, each under every fault and storage kind.

usage: check_format_corpus.py FOLDER
"""
import os
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
datas = [b"", b"B", b"BM", b"BA", b"bm", b"BM" + bytes(60), b"\x42\x4d\x00"]
n = 0
for data in datas:
    for fault in range(7):
        for kind in (0, 1, 3):
            with open(os.path.join(folder, "seed%03d" % n), "wb") as f:
                f.write(bytes([kind | fault << 2, 2]) + data)
            n += 1
