"""A Pillow plugin that reads and writes every BMP file through the module.

Importing this module replaces Pillow's own BMP plugin for the process:
``Image.open`` decodes BMP files through the module (the kinds Pillow reads,
and those it refuses: 2-bit files, 56-byte headers, ARGB4444, RLE4 with
deltas, 32-bit alpha), giving mode "1", "L", "P", "RGB" or "RGBA" as the file
holds; ``im.save(path, "BMP", depth="8rle")`` writes at 8, "8rle", 16, 24 or
32 bits. Without ``depth``, a save keeps Pillow's choice for the mode: 8 bits
for "1", "L" and "P" (the module writes no 1-bit files), 24 for "RGB" and 32
for "RGBA".
"""

from __future__ import annotations

from typing import Any, BinaryIO, Optional

import numpy as np
from PIL import Image, ImageFile, ImagePalette

import bmptranslator
from bmptranslator import _capi

FORMAT = "BMP"


def _accept(prefix: bytes) -> bool:
    return prefix[:2] == b"BM"


def _is_grey_ramp(palette: np.ndarray) -> bool:
    """Whether entry i is the grey i * 255 / (n - 1), so indices are levels."""
    n = len(palette)
    if n < 2:
        return False
    ramp = (np.arange(n, dtype=np.int32) * 255 + (n - 1) // 2) // (n - 1)
    return bool((palette == ramp[:, None]).all())


class BmpTranslatorImageFile(ImageFile.ImageFile):
    """A BMP file decoded by the module."""

    format = FORMAT
    format_description = "Windows Bitmap, through the BMP translator module"

    def _open(self) -> None:
        # The whole file: the module reads it from memory, once.
        self._bytes = self.fp.read()
        self._array: Optional[np.ndarray] = None
        try:
            facts = bmptranslator._probe(bmptranslator._Held(self._bytes))
        except bmptranslator.BmpError as error:
            raise SyntaxError(error.reason) from error
        mode = "RGBA" if facts is not None and facts.has_alpha else "RGB"
        if facts is None:  # cut inside its headers: load() says why
            size = (0, 0)
        else:
            size = (facts.width, facts.height)
            self.info["dpi"] = (facts.x_dpi, facts.y_dpi)
            self.info["compression"] = facts.compression
        if facts is not None and facts.layout == _capi.LAYOUT_INDEXED:
            # The palette decides the mode, so the indices are read now.
            indices, palette = bmptranslator.read(self._bytes, "P")
            if len(palette) == 2 and _is_grey_ramp(palette):
                mode, self._array = "1", indices * np.uint8(255)
            elif _is_grey_ramp(palette):
                mode, self._array = "L", palette[indices, 0]
            else:
                mode, self._array = "P", indices
                self.palette = ImagePalette.raw("RGB", palette.tobytes())
        self._set(mode, size)
        self.tile = []

    def _set(self, mode: str, size: tuple) -> None:
        # Pillow 10 keeps these behind properties.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode
        if isinstance(getattr(type(self), "size", None), property):
            self._size = size
        else:
            self.size = size

    def load(self) -> Any:
        if self.im is not None and self._array is None:
            return Image.Image.load(self)
        array = self._array
        if array is None:
            array = bmptranslator.read(self._bytes, self.mode)
        pixels = np.ascontiguousarray(array)
        if self.mode == "1":
            decoded = Image.frombuffer("L", self.size, pixels, "raw", "L", 0, 1)
            decoded = decoded.convert("1", dither=Image.Dither.NONE)
        else:
            decoded = Image.frombytes(self.mode, self.size, pixels)
        self.im = decoded.im
        self._array = None
        self._bytes = b""
        return Image.Image.load(self)


def _save(im: Image.Image, fp: BinaryIO, filename: Any) -> None:
    depth = im.encoderinfo.get("depth")
    if im.mode in ("RGB", "RGBA"):
        bmptranslator.write(fp, np.asarray(im), depth=depth)
    elif im.mode in ("P", "L", "1"):
        if im.mode == "P":
            palette = np.frombuffer(bytes(im.getpalette("RGB") or b""),
                                    dtype=np.uint8).reshape(-1, 3)
            indices = np.asarray(im)
        elif im.mode == "L":
            palette = np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1)
            indices = np.asarray(im)
        else:
            palette = np.array([[0, 0, 0], [255, 255, 255]], dtype=np.uint8)
            indices = np.asarray(im.convert("L")) // 255
        indices = np.ascontiguousarray(indices, dtype=np.uint8)
        used = int(indices.max()) + 1 if indices.size else 1
        if len(palette) < used:  # Pillow may keep fewer entries than the indices reach
            palette = np.vstack([palette, np.zeros((used - len(palette), 3), np.uint8)])
        bmptranslator.write(fp, indices, depth=depth, palette=palette[:256])
    else:
        raise OSError(f"cannot write mode {im.mode} as BMP")


Image.preinit()  # Pillow's own plugins first, so that ours takes their place
Image.register_open(FORMAT, BmpTranslatorImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".bmp")
