"""Seed corpus for rle8_encode_fuzz: each file is two bytes of width (less
one, little-endian), one byte of call length (0: whole rows), then pixels.

usage: rle8_encode_corpus.py FOLDER
"""
import os
import random
import sys


def seed(width, split, pixels):
    w = width - 1
    return bytes([w & 0xFF, w >> 8, split]) + bytes(pixels)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(5)
    seeds = {
        "runs": seed(8, 0, [5] * 16),
        "absolute": seed(8, 3, list(range(1, 9)) * 2),
        "three_meets_pair": seed(9, 1, [1, 1, 1, 2, 3, 4, 4, 4, 5]),
        "limit_255": seed(511, 0, [5] * 511),
        "alternating_256": seed(256, 7, [1, 2] * 128),
        # Codes of more than 4096 bytes in one row: written out early.
        "costly_row": seed(2565, 0, [0, 0, 1, 0, 1] * 1026),
        "random": seed(61, 13, [rng.randrange(4) for _ in range(61 * 20)]),
        "noise": seed(300, 0, [rng.randrange(256) for _ in range(600)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
