"""Small BMP files built in code, and the tools the tests compare against."""

from __future__ import annotations

import os
import shutil
import struct
from typing import Optional, Sequence

import numpy as np
import pytest


def bmp_file(width: int, height: int, bits: int, pixels: bytes, *, header_size: int = 40,
             compression: int = 0, palette: Sequence[Sequence[int]] = (),
             masks: Optional[Sequence[int]] = None) -> bytes:
    """A BMP file: the stored rows (bottom-up for a positive height) as given.

    ``masks`` (red, green, blue and alpha) go inside a header of 56 bytes or
    more, else after a 40-byte one.
    """
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                         len(pixels), 2835, 2835, len(palette), 0)
    extra = b""
    if masks is not None and header_size >= 56:
        header += struct.pack("<4I", *masks)
    elif masks is not None:
        extra = struct.pack("<3I", *masks[:3])
    header = header.ljust(header_size, b"\0")
    offset = 14 + len(header) + len(extra) + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return head + header + extra + table + pixels


def rows(*stored: bytes) -> bytes:
    """Rows padded to 4 bytes each."""
    return b"".join(row + b"\0" * (-len(row) % 4) for row in stored)


@pytest.fixture
def pattern() -> np.ndarray:
    """A 37 x 23 RGBA picture with every channel varying."""
    y, x = np.mgrid[0:23, 0:37]
    return np.stack([x * 7, y * 11, (x + y) * 5, 255 - x * 3], axis=-1).astype(np.uint8)


@pytest.fixture
def bmpx() -> str:
    """The bmpx built beside the module (given by the test command)."""
    path = os.environ.get("BMPX")
    if not path:
        pytest.skip("BMPX names no bmpx to compare with")
    return path


@pytest.fixture
def magick() -> str:
    path = shutil.which("convert")
    if not path:
        pytest.skip("ImageMagick's convert is not installed")
    return path
