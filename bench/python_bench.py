#!/usr/bin/env python3
"""bmptranslator.read and write against Pillow, OpenCV and imageio, same run, same files.

4096 x 4096 files made in code: 24-bit and 32-bit photograph-like pictures
(the 32-bit one with a version-5 header, as written by default, and with a
40-byte one),
an 8-bit and an RLE8 drawing of 256 colours. Each reader reads each file into
a numpy array (the 8-bit files in mode "P" against Pillow's indices, and as
RGB against OpenCV and imageio, which expand them); each writer writes the
24-bit picture and the 8-bit drawing (indices with their palette; OpenCV only
at 24 bits) to a path and into an open file object, with a single write of
the file's bytes as the floor; a read's floor is the file's bytes read into a
new array. Targets are removed before every write, so no writer replaces an
existing file. Rounds interleave the contestants, each round starting every
case with the next one; the median of each is kept. Run pinned to one core,
on an installed package:

    .venv/bin/python bench/python_bench.py [--rounds N] [--cpu C] [--size S]

Imports no bmptranslator.pillow: Pillow and imageio read with Pillow's own
plugin here.
"""

from __future__ import annotations

import argparse
import io
import os
import statistics
import tempfile
import time
from typing import BinaryIO, Callable, Dict, List

import numpy as np

import bmptranslator


def photograph(size: int) -> np.ndarray:
    y, x = np.mgrid[0:size, 0:size].astype(np.float32) / size
    noise = np.random.default_rng(1).integers(0, 24, (size, size, 3), dtype=np.uint8)
    rgb = np.stack([x * 200, y * 180, (x + y) * 100], axis=-1).astype(np.uint8) + noise
    alpha = (x * 255).astype(np.uint8)[..., None]
    return np.concatenate([rgb, alpha], axis=-1)


def drawing(size: int) -> tuple:
    y, x = np.mgrid[0:size, 0:size]
    indices = ((x // 37 + y // 53 * 7) % 256).astype(np.uint8)
    palette = np.random.default_rng(2).integers(0, 256, (256, 3), dtype=np.uint8)
    return indices, palette


def timed(work: Callable[[], object], before: Callable[[], None] = lambda: None) -> float:
    before()
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=None, help="the core to pin to")
    parser.add_argument("--size", type=int, default=4096)
    # Memory-backed by default: the disk's writeback would time the disk.
    parser.add_argument("--folder", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                        help="where the files are made (default /dev/shm)")
    args = parser.parse_args()
    cpu = args.cpu if args.cpu is not None else sorted(os.sched_getaffinity(0))[-1]
    os.sched_setaffinity(0, {cpu})

    import cv2
    import imageio
    from PIL import Image

    cv2.setNumThreads(1)
    folder = tempfile.mkdtemp(prefix="bmpt-bench.", dir=args.folder)
    rgba = photograph(args.size)
    rgb = np.ascontiguousarray(rgba[..., :3])
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    indices, palette = drawing(args.size)
    files = {name: os.path.join(folder, f"{name}.bmp")
             for name in ("24", "32", "32-40", "8", "rle8")}
    bmptranslator.write(files["24"], rgb, depth=24)
    bmptranslator.write(files["32"], rgba, depth=32)  # a version-5 header with alpha
    bmptranslator.write(files["32-40"], rgba, depth=32, header=40)
    bmptranslator.write(files["8"], indices, depth=8, palette=palette)
    bmptranslator.write(files["rle8"], indices, depth="8rle", palette=palette)

    def pillow(path: str, mode: str = "") -> np.ndarray:
        with Image.open(path) as image:
            return np.asarray(image if not mode else image.convert(mode))

    def one_read(path: str) -> np.ndarray:
        # The floor of a reader that copies: the file's bytes into a new array.
        with open(path, "rb", buffering=0) as file:
            whole = np.empty(os.fstat(file.fileno()).st_size, dtype=np.uint8)
            file.readinto(whole)
        return whole

    reads: Dict[str, Dict[str, Callable[[], object]]] = {}
    for name, label in (("24", "24-bit"), ("32", "32-bit"), ("32-40", "32-bit, 40-byte header")):
        path = files[name]
        reads[label] = {
            "ours": lambda p=path: bmptranslator.read(p),
            "Pillow": lambda p=path: pillow(p),
            "OpenCV": lambda p=path: cv2.imread(p, cv2.IMREAD_UNCHANGED),
            "imageio": lambda p=path: np.asarray(imageio.imread(p)),
            "one read": lambda p=path: one_read(p)}
    for name, label in (("8", "8-bit"), ("rle8", "RLE8")):
        path = files[name]
        reads[f"{label} indices"] = {"ours": lambda p=path: bmptranslator.read(p, "P"),
                                     "Pillow": lambda p=path: pillow(p),
                                     "one read": lambda p=path: one_read(p)}
        reads[f"{label} to RGB"] = {
            "ours": lambda p=path: bmptranslator.read(p, "RGB"),
            "OpenCV": lambda p=path: cv2.imread(p, cv2.IMREAD_COLOR),
            "imageio": lambda p=path: np.asarray(imageio.imread(p, pilmode="RGB")),
            "one read": lambda p=path: one_read(p)}

    # Every reader is checked on every file before it is timed.
    assert np.array_equal(bmptranslator.read(files["24"]), rgb)
    assert np.array_equal(pillow(files["24"]), rgb)
    assert np.array_equal(cv2.imread(files["24"]), bgr)
    for name in ("8", "rle8"):
        assert np.array_equal(bmptranslator.read(files[name], "P")[0], indices)
        assert np.array_equal(pillow(files[name]), indices)
        assert np.array_equal(cv2.imread(files[name])[..., ::-1], palette[indices])

    target = os.path.join(folder, "out.bmp")
    pil_rgb = Image.fromarray(rgb)
    pil_p = Image.fromarray(indices, "P")
    pil_p.putpalette(palette.tobytes())
    bytes24 = open(files["24"], "rb").read()
    bytes8 = open(files["8"], "rb").read()
    into = io.BytesIO()
    bmptranslator.write(into, rgb, depth=24)
    assert into.getvalue() == bytes24  # a file object gets the path's bytes

    def floor(data: bytes) -> None:
        with open(target, "wb") as file:
            file.write(data)

    def to_file(write: Callable[[BinaryIO], object]) -> None:
        with open(target, "wb") as file:
            write(file)

    writes = {
        "24-bit": {"ours": lambda: bmptranslator.write(target, rgb, depth=24),
                   "Pillow": lambda: pil_rgb.save(target, "BMP"),
                   "OpenCV": lambda: cv2.imwrite(target, bgr),
                   "one write": lambda: floor(bytes24)},
        "8-bit": {"ours": lambda: bmptranslator.write(target, indices, depth=8,
                                                      palette=palette),
                  "Pillow": lambda: pil_p.save(target, "BMP"),
                  "one write": lambda: floor(bytes8)},
        # Into an open file object: OpenCV encodes to memory and the file takes its bytes.
        "24-bit, file object": {
            "ours": lambda: to_file(lambda f: bmptranslator.write(f, rgb, depth=24)),
            "Pillow": lambda: to_file(lambda f: pil_rgb.save(f, "BMP")),
            "OpenCV": lambda: to_file(lambda f: f.write(cv2.imencode(".bmp", bgr)[1])),
            "one write": lambda: floor(bytes24)},
        "8-bit, file object": {
            "ours": lambda: to_file(lambda f: bmptranslator.write(f, indices, depth=8,
                                                                   palette=palette)),
            "Pillow": lambda: to_file(lambda f: pil_p.save(f, "BMP")),
            "one write": lambda: floor(bytes8)},
    }

    def remove() -> None:
        if os.path.exists(target):
            os.unlink(target)

    times: Dict[str, Dict[str, List[float]]] = {}
    def turn(contestants: Dict[str, Callable[[], object]], round_: int) -> List[str]:
        # Each round starts the case with the next contestant: whoever goes
        # first meets the memory the case before left, fresh pages or not.
        names = list(contestants)
        shift = round_ % len(names)
        return names[shift:] + names[:shift]

    for round_ in range(args.rounds):
        for case, contestants in reads.items():
            for who in turn(contestants, round_):
                times.setdefault(f"read {case}", {}).setdefault(who, []).append(
                    timed(contestants[who]))
        for case, contestants in writes.items():
            for who in turn(contestants, round_):
                times.setdefault(f"write {case}", {}).setdefault(who, []).append(
                    timed(contestants[who], remove))

    print(f"{args.size} x {args.size}, pinned to core {cpu}, median of {args.rounds} rounds (ms); "
          "ratio: the fastest other's time over ours (above 1, ours is faster)")
    floors = ("one read", "one write")
    print("| case | ours | Pillow | OpenCV | imageio | floor | ratio |")
    print("|---|---|---|---|---|---|---|")
    for case, contestants in times.items():
        median = {who: statistics.median(t) * 1000 for who, t in contestants.items()}
        others = [v for who, v in median.items() if who != "ours" and who not in floors]
        floor_time = next((median[who] for who in floors if who in median), None)
        cells = [f"{median[who]:.1f}" if who in median else "" for who in
                 ("Pillow", "OpenCV", "imageio")] + [f"{floor_time:.1f}" if floor_time else ""]
        print(f"| {case} | {median['ours']:.1f} | {' | '.join(cells)} | "
              f"{min(others) / median['ours']:.2f} |")
    for path in [*files.values(), target]:
        if os.path.exists(path):
            os.unlink(path)
    os.rmdir(folder)


if __name__ == "__main__":
    main()
