"""Seed corpus of read_image_fuzz: every BMP variant of the round-trip test,
each with a leading byte that picks the receptor's answers.

usage: read_image_corpus.py FOLDER
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "bmpx"))
sys.dont_write_bytecode = True  # no compiled copies beside the sources

import import_roundtrip_test  # noqa: E402

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for n, (name, data, _, _) in enumerate(import_roundtrip_test.variants()):
    for choice in (0, 1):
        with open(os.path.join(folder, "seed%02d_%d" % (n, choice)), "wb") as f:
            f.write(bytes([choice]) + data)
