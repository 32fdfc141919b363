"""The Pillow plugin: every BMP through the module, saves at every depth."""

from __future__ import annotations

import io

import numpy as np
import pytest
from PIL import BmpImagePlugin, Image

import bmptranslator
import bmptranslator.pillow  # noqa: F401  (registers the plugin)
from conftest import bmp_file, rows

FOUR = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
RLE4_PALETTE = [(9, 9, 9), (255, 0, 0), (0, 255, 0), (0, 0, 255)] + [(7, 7, 7)] * 12

# Files Pillow's own plugin refuses or reads wrongly, and what they hold.
REFUSED = {
    "2-bit": (bmp_file(5, 1, 2, rows(bytes([0b00011011, 0b01000000])), palette=FOUR), "P",
              [[[0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 0, 0]]]),
    "56-byte header": (bmp_file(2, 1, 24, rows(bytes([1, 2, 3, 4, 5, 6])), header_size=56),
                       "RGB", [[[3, 2, 1], [6, 5, 4]]]),
    "ARGB4444": (bmp_file(2, 1, 16, rows(bytes([0x21, 0xF3, 0x65, 0x84])), header_size=56,
                          compression=3, masks=(0x0F00, 0x00F0, 0x000F, 0xF000)),
                 "RGBA", [[[51, 34, 17, 255], [68, 102, 85, 136]]]),
    # Bottom row: a delta of two pixels, then 1 2 1 2; top row: six of index 3.
    "RLE4 with a delta": (bmp_file(6, 2, 4, bytes([0, 2, 2, 0, 4, 0x12, 0, 0, 6, 0x33, 0, 1]),
                                   compression=2, palette=RLE4_PALETTE), "P",
                          [[[0, 0, 255]] * 6,
                           [[9, 9, 9], [9, 9, 9], [255, 0, 0], [0, 255, 0], [255, 0, 0],
                            [0, 255, 0]]]),
    "32-bit alpha": (bmp_file(2, 1, 32, bytes([1, 2, 3, 128, 4, 5, 6, 0])), "RGBA",
                     [[[3, 2, 1, 128], [6, 5, 4, 0]]]),
}


def pillows_own(data: bytes) -> np.ndarray:
    image = BmpImagePlugin.BmpImageFile(io.BytesIO(data))
    image.load()
    return np.asarray(image.convert("RGBA"))


@pytest.mark.parametrize("name", REFUSED)
def test_files_pillow_refuses_open_through_the_module(name):
    data, mode, pixels = REFUSED[name]
    expected = np.array(pixels, dtype=np.uint8)
    try:
        theirs = pillows_own(data)
    except OSError:
        theirs = None
    if theirs is not None:  # read, but wrongly
        assert not np.array_equal(theirs[..., :expected.shape[2]], expected)
    with Image.open(io.BytesIO(data)) as image:
        assert image.format == "BMP"
        assert image.mode == mode
        assert image.size == (expected.shape[1], expected.shape[0])
        got = np.asarray(image.convert("RGBA" if expected.shape[2] == 4 else "RGB"))
    assert np.array_equal(got, expected)


@pytest.mark.parametrize("mode", ["1", "L", "P", "RGB", "RGBA"])
def test_files_pillow_writes_open_in_their_mode(tmp_path, mode):
    y, x = np.mgrid[0:19, 0:29]
    rgba = np.stack([x * 8, y * 13, (x * y) % 256, 255 - y * 9], axis=-1).astype(np.uint8)
    original = Image.fromarray(rgba if mode == "RGBA" else rgba[..., :3].copy()).convert(mode)
    path = tmp_path / "pil.bmp"
    original.encoderinfo = {}
    with open(path, "wb") as file:
        BmpImagePlugin._save(original, file, str(path))  # Pillow's own writer
    with Image.open(path) as image:
        assert image.mode == mode
        assert np.array_equal(np.asarray(image), np.asarray(original))
        if mode == "P":
            assert image.getpalette()[:48] == original.getpalette()[:48]


@pytest.mark.parametrize("mode", ["L", "P", "RGB", "RGBA", "1"])
@pytest.mark.parametrize("depth", [None, 8, "8rle", 16, 24, 32])
def test_save_at_every_depth(tmp_path, mode, depth):
    y, x = np.mgrid[0:19, 0:29]
    rgba = np.stack([x * 8, y * 13, (x * y) % 256, 255 - y * 9], axis=-1).astype(np.uint8)
    original = Image.fromarray(rgba if mode == "RGBA" else rgba[..., :3].copy()).convert(mode)
    path = tmp_path / "saved.bmp"
    options = {} if depth is None else {"depth": depth}
    original.save(path, "BMP", **options)
    facts = bmptranslator.info(str(path))
    bits = {None: {"RGB": 24, "RGBA": 32}.get(mode, 8), "8rle": 8}.get(depth, depth)
    assert facts["bitsPerPixel"] == bits
    assert (facts["compression"] == 1) == (depth == "8rle")
    with Image.open(path) as back:
        ours = np.asarray(back.convert("RGBA")).astype(int)
    want = np.asarray(original.convert("RGBA")).astype(int)
    if bits != 32:
        want[..., 3] = 255
    if bits in (24, 32) or (bits == 8 and mode in ("1", "L", "P")):
        assert np.array_equal(ours, want)
    elif bits == 16:
        assert np.array_equal(ours[..., :3] >> 3, want[..., :3] >> 3)
    else:  # RGB through the module's fixed palette, dithered
        assert np.abs(ours[..., :3] - want[..., :3]).mean() < 40


def test_a_mode_bmp_cannot_hold_is_refused(tmp_path):
    with pytest.raises(OSError, match="cannot write mode"):
        Image.new("CMYK", (2, 2)).save(tmp_path / "x.bmp", "BMP")


def test_a_file_that_is_no_bmp_is_not_opened_as_one(tmp_path):
    path = tmp_path / "x.bmp"
    path.write_bytes(bmp_file(3, 2, 24, bytes(4)))  # cut inside its pixels
    with pytest.raises(bmptranslator.BmpError, match="ends inside the pixel data"):
        with Image.open(path) as image:
            image.load()
