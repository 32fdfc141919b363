"""Seed corpus of options_fuzz: rounds that set each row of the options
table, and dictionaries with an entry missing or of another type.

usage: options_corpus.py FOLDER
"""
import os
import struct
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def entry(key, kind, value):
    return bytes([key, kind]) + struct.pack("<i", value) + bytes(12)


rounds = []
for bits, compression in [(8, 0), (8, 5), (16, 1), (24, 1), (32, 9), (1, 0), (4, 0), (15, 0)]:
    rounds.append(bytes([2]) + entry(0, 0, bits) + entry(1, 0, compression))
rounds.append(bytes([1]) + entry(0, 0, 16))  # the compression entry missing
rounds.append(bytes([2]) + entry(0, 1, 8) + entry(1, 0, 0))  # bits as a bool
rounds.append(bytes([2]) + entry(0, 0, 8) + entry(1, 3, 1))  # compression as a string
for n, data in enumerate(rounds):
    with open(os.path.join(folder, "seed%02d" % n), "wb") as f:
        f.write(data)
with open(os.path.join(folder, "seed_all"), "wb") as f:
    f.write(b"".join(rounds))
