"""BMP files as numpy arrays, read and written through the BMP translator module.

Every call goes through the runtime's C API (``bmpt.h``) by ctypes; the
binding only checks arguments and shapes arrays. ``read`` decodes straight
into the array it returns, ``write`` writes a file by safe replace (a new
file takes the target's place only once complete).

Calls may come from any number of threads; the runtime serialises calls into
the module, so threads give correct results, not a parallel speed-up. The
8-bit fixed palette's dither carries on from write to write within a process.
"""

from __future__ import annotations

import ctypes
import errno
import io
import os
import stat
from typing import Any, BinaryIO, Optional, Tuple, Union

import numpy as np

from . import _capi
from ._capi import lib

__all__ = ["BmpError", "read", "write", "info", "check", "version"]

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]
Target = Union[str, "os.PathLike[str]", BinaryIO]
Depth = Union[int, str]

_MODES = {None: None, "RGB": _capi.LAYOUT_RGB, "RGBA": _capi.LAYOUT_RGBA,
          "P": _capi.LAYOUT_INDEXED}
_CHANNELS = {_capi.LAYOUT_RGB: 3, _capi.LAYOUT_RGBA: 4, _capi.LAYOUT_INDEXED: 1}
_KIND_NAMES = {_capi.ERROR_REFUSED: "refused", _capi.ERROR_CUT_SHORT: "cut short",
               _capi.ERROR_NO_MEMORY: "no memory", _capi.ERROR_IO: "input or output",
               _capi.ERROR_USAGE: "usage"}


class BmpError(ValueError):
    """A file or an image the module refuses.

    ``reason`` is the runtime's sentence ("the file ends inside the pixel
    data"), ``code`` the module's result code (0 where none was involved) and
    ``kind`` one of "refused", "cut short", "no memory", "input or output" and
    "usage".
    """

    def __init__(self, reason: str, code: int = 0, kind: str = "refused") -> None:
        super().__init__(reason)
        self.reason = reason
        self.code = code
        self.kind = kind


def version() -> str:
    """The runtime's version, "0.1.0"."""
    return lib.bmpt_version().decode()


def _raise(error: _capi.Error, path: Optional[str] = None) -> None:
    reason = error.reason.decode("utf-8", "replace")
    if error.kind == _capi.ERROR_IO and path is not None:
        # Python's own open names the failure as its file calls do
        # (FileNotFoundError, PermissionError, IsADirectoryError).
        with open(path, "rb"):
            pass
        raise OSError(f"{path}: {reason}")
    if error.kind == _capi.ERROR_NO_MEMORY:
        raise MemoryError(reason)
    raise BmpError(reason, int(error.code), _KIND_NAMES.get(error.kind, "refused"))


class _Held:
    """A source as the C API takes it: a path, or bytes kept alive for the call."""

    def __init__(self, source: Source) -> None:
        self.path: Optional[str] = None
        self.buffer: Optional[np.ndarray] = None
        self._head: Optional[bytes] = None
        if isinstance(source, (str, os.PathLike)):
            self.path = os.fsdecode(source)
            self._head = _regular_file_head(self.path)
        elif isinstance(source, (bytes, bytearray, memoryview)):
            self.buffer = np.frombuffer(source, dtype=np.uint8) if len(source) else _EMPTY
        elif hasattr(source, "read"):
            data = source.read()
            if not isinstance(data, (bytes, bytearray)):
                raise ValueError("expected a binary file object, whose read() gives bytes")
            self.buffer = np.frombuffer(data, dtype=np.uint8) if data else _EMPTY
        else:
            raise ValueError("expected a path, bytes, bytearray, memoryview or binary file "
                             f"object, not {type(source).__name__}")
        self.input = _capi.Input()
        if self.path is not None:
            self.input.path = os.fsencode(self.path)
        else:
            self.input.bytes = self.buffer.ctypes.data
            self.input.count = self.buffer.size

    def head(self) -> bytes:
        """The file's first bytes, enough for its headers."""
        if self._head is None:
            return self.buffer[:_capi.HEAD_BYTES].tobytes()
        return self._head


_EMPTY = np.zeros(1, dtype=np.uint8)[:0]


def _regular_file_head(path: str) -> bytes:
    """The first bytes of the file at `path`, enough for its headers.

    Raises OSError unless `path` opens as a regular file. Opened without
    blocking: a FIFO would otherwise hold the open until a writer came, and
    no BMP file is read from one. One open serves the check and the head.
    """
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if not stat.S_ISREG(mode):
            raise OSError(errno.EINVAL, "not a regular file", path)
        return os.pread(fd, _capi.HEAD_BYTES, 0)
    finally:
        os.close(fd)


def _probe(held: _Held) -> Optional[_capi.Info]:
    """The headers' facts, or None when the head ends inside them (the read says why)."""
    head = held.head()
    info = _capi.Info()
    error = _capi.Error()
    result = lib.bmpt_probe(head, len(head), None, ctypes.byref(info), ctypes.byref(error))
    if result == _capi.FAILED:
        _raise(error)
    return info if result == _capi.OK else None


def _read_into(held: _Held, image: _capi.Image, capacity: int) -> None:
    error = _capi.Error()
    if lib.bmpt_read_into(ctypes.byref(held.input), ctypes.byref(image), capacity, None,
                          ctypes.byref(error)) != _capi.OK:
        _raise(error, held.path)


def read(source: Source, mode: Optional[str] = None
         ) -> Union[np.ndarray, Tuple[np.ndarray, np.ndarray]]:
    """Reads a BMP file into a numpy array.

    ``source`` is a path, the file's bytes (``bytes``, ``bytearray``,
    ``memoryview``) or a binary file object. The result is ``uint8``, rows
    from the top: shape (height, width, 4) for ``mode="RGBA"``, (height,
    width, 3) for ``"RGB"``; ``mode=None`` gives RGBA when the file reads as
    RGBA (a 32-bit file with alpha), else RGB. ``mode="P"`` gives a pair:
    the indices, shape (height, width), and the palette, shape (n, 3); files
    without a colour table cannot be read so.

    The module decodes straight into the returned array. Raises ``BmpError``
    for a file it refuses, with the reason, and ``OSError`` for one that
    cannot be opened.
    """
    if mode not in _MODES:
        raise ValueError(f"mode must be None, 'RGB', 'RGBA' or 'P', not {mode!r}")
    held = _Held(source)
    info = _probe(held)
    image = _capi.Image()
    if info is None:
        _read_into(held, image, 0)  # fails with the reason the headers are cut
        raise BmpError("the file ends inside its headers", 0, "cut short")
    layout = _MODES[mode]
    if layout is None:
        layout = _capi.LAYOUT_RGBA if info.has_alpha else _capi.LAYOUT_RGB
    height, width = max(info.height, 0), max(info.width, 0)
    if layout == _capi.LAYOUT_INDEXED and info.layout != _capi.LAYOUT_INDEXED:
        height = width = 0  # no memory for a read the door refuses
    shape = (height, width) if layout == _capi.LAYOUT_INDEXED else (
        height, width, _CHANNELS[layout])
    pixels = np.empty(shape, dtype=np.uint8)
    image.layout = layout
    image.stride = width * _CHANNELS[layout]
    image.pixels = pixels.ctypes.data if pixels.size else None
    _read_into(held, image, pixels.size)
    if (image.height, image.width) != (height, width):
        raise BmpError("the file changed while it was read", 0, "input or output")
    if layout != _capi.LAYOUT_INDEXED:
        return pixels
    # The entries' bytes as one array: r, g, b, a each.
    entries = np.frombuffer(image.palette, dtype=np.uint8).reshape(256, 4)
    return pixels, entries[:image.palette_count, :3].copy()


def _depth_names() -> str:
    """The door's depths as this package takes them: "8, '8rle', 16, 24 or 32"."""
    names = []
    while (name := lib.bmpt_depth_name(len(names))) is not None:
        names.append(name.decode() if name.isdigit() else repr(name.decode()))
    return ", ".join(names[:-1]) + " or " + names[-1]


def _depth_of(depth: Depth) -> int:
    if isinstance(depth, bool) or not isinstance(depth, (int, str)):
        raise ValueError(f"depth must be {_depth_names()}, not {depth!r}")
    value = lib.bmpt_depth_from_name(str(depth).encode())
    if value < 0:
        raise ValueError(f"depth must be {_depth_names()}, not {depth!r}")
    return value


def _image_of(array: Any, palette: Any) -> Tuple[_capi.Image, np.ndarray, int]:
    """The C API's description of `array`, the array and its default depth."""
    if not isinstance(array, np.ndarray):
        raise ValueError(f"expected a numpy.ndarray, not {type(array).__name__}")
    if array.dtype != np.uint8:
        raise ValueError(f"expected an array of dtype uint8, not {array.dtype}")
    if array.ndim == 3 and array.shape[2] in (3, 4):
        if palette is not None:
            raise ValueError("a palette goes only with an indexed array of shape "
                             "(height, width)")
        layout = _capi.LAYOUT_RGB if array.shape[2] == 3 else _capi.LAYOUT_RGBA
        default = "24" if layout == _capi.LAYOUT_RGB else "32"
    elif array.ndim == 2:
        if palette is None:
            raise ValueError("an indexed array of shape (height, width) needs its palette")
        layout, default = _capi.LAYOUT_INDEXED, "8"
    else:
        raise ValueError("expected an array of shape (height, width, 3), (height, width, 4) "
                         f"or (height, width) with a palette, not {array.shape}")
    if not array.flags.c_contiguous:
        raise ValueError("expected a C-contiguous array (numpy.ascontiguousarray makes one)")
    height, width = array.shape[0], array.shape[1]
    if height > 0x7FFFFFFF or width > 0x7FFFFFFF:
        raise ValueError(f"the array of {width} x {height} pixels is too large for a BMP file")
    image = _capi.Image()
    image.width, image.height, image.layout = width, height, layout
    image.stride = width * _CHANNELS[layout]
    image.pixels = array.ctypes.data if array.size else None
    image.x_dpi = image.y_dpi = 72
    if layout == _capi.LAYOUT_INDEXED:
        colours = np.asarray(palette)
        if (colours.ndim != 2 or colours.shape[1] not in (3, 4)
                or not 1 <= colours.shape[0] <= 256):
            raise ValueError("expected a palette of shape (n, 3) or (n, 4), n from 1 to 256, "
                             f"not {colours.shape}")
        if colours.dtype.kind not in "iu":
            raise ValueError(f"expected a palette of integers, not of dtype {colours.dtype}")
        if colours.dtype != np.uint8:
            if colours.size and (colours.min() < 0 or colours.max() > 255):
                raise ValueError("expected palette values from 0 to 255")
            colours = colours.astype(np.uint8)
        count = colours.shape[0]
        # Every byte indexes a full palette; a shorter one is checked.
        if count < 256 and array.size and int(array.max()) >= count:
            raise ValueError(f"index {int(array.max())} lies beyond the palette of "
                             f"{count} colours")
        entries = np.full((count, 4), 255, dtype=np.uint8)
        entries[:, :colours.shape[1]] = colours
        image.palette_count = count
        ctypes.memmove(ctypes.addressof(image.palette), entries.ctypes.data, entries.nbytes)
    return image, array, _depth_of(default)


def write(target: Target, array: np.ndarray, depth: Optional[Depth] = None,
          palette: Optional[Any] = None, *, header: Optional[int] = None) -> None:
    """Writes a numpy array as a BMP file.

    ``array`` is ``uint8`` and C-contiguous, rows from the top: (height,
    width, 3) RGB, (height, width, 4) RGBA, or (height, width) indices with
    ``palette`` of shape (n, 3). ``depth`` is 8, "8rle" (run-length coded),
    16 (5-5-5), 24 or 32; by default 24 for RGB, 32 for RGBA and 8 for
    indices. At 8 bits indices go as they are and RGB through the module's
    fixed palette, whose dither carries on from write to write within a
    process. ``target`` is a path, replaced only once the new file is
    complete, or a binary file object, which gets the file at its position
    and is left after it (one that ``open()`` gave is written through its
    descriptor, without the whole file in memory). An RGBA array at 32 bits
    gets a version-5 header with an alpha mask, which other readers read as
    alpha; ``header=40`` gives it the module's 40-byte header. Raises
    ``ValueError`` for an array of the wrong shape, dtype or layout in
    memory, ``BmpError`` for one the module refuses, ``OSError`` for a
    target that cannot be written.
    """
    image, kept, default = _image_of(array, palette)
    value = default if depth is None else _depth_of(depth)
    if header not in (None, 40):
        raise ValueError(f"header must be None or 40, not {header!r}")
    options = _capi.Options()
    lib.bmpt_options_init(ctypes.byref(options))
    options.header = header or 0
    error = _capi.Error()
    if isinstance(target, (str, os.PathLike)):
        path = os.fsdecode(target)
        if lib.bmpt_write_file(os.fsencode(path), ctypes.byref(image), value,
                               ctypes.byref(options), ctypes.byref(error)) != _capi.OK:
            _raise_write(error, path)
        return
    if not hasattr(target, "write"):
        raise ValueError("expected a path or a binary file object, not "
                         f"{type(target).__name__}")
    fd = _own_descriptor(target)
    if fd is not None:
        # The file's rows go to it straight from the array: never the
        # whole file in memory.
        target.flush()
        result = lib.bmpt_write_descriptor(fd, ctypes.byref(image), value, ctypes.byref(options),
                                           None, ctypes.byref(error))
        if target.seekable():
            target.seek(os.lseek(fd, 0, os.SEEK_CUR))  # where the runtime left the file
        if result != _capi.OK:
            _raise_write(error, getattr(target, "name", str(fd)))
        return
    data = ctypes.c_void_p()
    count = ctypes.c_size_t()
    if lib.bmpt_write_memory(ctypes.byref(image), value, ctypes.byref(options),
                             ctypes.byref(data), ctypes.byref(count),
                             ctypes.byref(error)) != _capi.OK:
        _raise(error)
    del kept
    try:
        target.write(memoryview((ctypes.c_uint8 * count.value).from_address(data.value)))
    finally:
        lib.bmpt_free(data)


def _own_descriptor(target: Any) -> Optional[int]:
    """The descriptor behind a file that open() gave, else None.

    Only Python's own file objects qualify: others (gzip, sockets, wrappers)
    may have a descriptor whose bytes are not what their write() makes.
    """
    raw = target.raw if type(target) in (io.BufferedWriter, io.BufferedRandom) else target
    if type(raw) is not io.FileIO or raw.closed:
        return None
    return raw.fileno()


def _raise_write(error: _capi.Error, path: str) -> None:
    if error.kind == _capi.ERROR_IO:
        raise OSError(f"{path}: {error.reason.decode('utf-8', 'replace')}")
    _raise(error)


def _colour_space_name(kind: int) -> str:
    if kind == 0:
        return "calibrated RGB"
    letters = bytes((kind >> shift) & 0xFF for shift in (24, 16, 8, 0))
    if any(c < 0x20 or c > 0x7E for c in letters):
        return f"0x{kind:08X}"
    return letters.decode().rstrip(" ")


def _decodes(held: _Held) -> Optional[_capi.Error]:
    """Decodes every row, keeping none; the failure or None."""
    sink = _capi.RowSink(None, _capi.BEGIN_CALLBACK(), _capi.ROW_CALLBACK(_keep_no_row))
    error = _capi.Error()
    if lib.bmpt_read_rows(ctypes.byref(held.input), _capi.LAYOUT_STORED, _capi.ORDER_STORED,
                          ctypes.byref(sink), None, ctypes.byref(error)) == _capi.OK:
        return None
    return error


def _keep_no_row(_context: Any, _y: int, _pixels: Any) -> int:
    return 0


_keep_no_row = _capi.ROW_CALLBACK(_keep_no_row)  # one callback object for every read


def info(source: Source) -> dict:
    """The facts ``bmpx info --json`` gives for a BMP file, as a dict.

    The headers' fields as stored ("headerSize", "bitsPerPixel", "masks",
    "dpi" and the rest, with the same keys), then "decode": "ok", "not
    decoded" (refused from its headers) or "failed" (refused while
    decoding), and "reason", the sentence why, or None. "file" is the path,
    or None for bytes and file objects. Raises ``OSError`` for a file that
    cannot be opened.
    """
    held = _Held(source)
    fields = _capi.Fields()
    fields.size = ctypes.sizeof(fields)
    error = _capi.Error()
    refused = lib.bmpt_read_fields(ctypes.byref(held.input), None, ctypes.byref(fields),
                                   ctypes.byref(error)) != _capi.OK
    if refused and error.kind == _capi.ERROR_IO and held.path is not None:
        _raise(error, held.path)
    if not refused:
        failure = _decodes(held)
        if failure is not None:
            error = failure
    f = fields
    facts: dict = {"file": held.path, "fileSize": f.file_size, "signature": bool(f.signature)}
    if f.signature and f.header_size:
        deep = f.bits in (16, 32)
        facts.update({
            "dataOffset": f.data_offset, "headerSize": f.header_size,
            "header": f.header_name.decode(), "adapted": bool(f.adapted),
            "adapter": "masks transcoded" if f.masks_transcoded
            else "40-byte header" if f.adapted else None,
            "width": f.width, "height": f.height,
            "rowOrder": "top-down" if f.top_down else "bottom-up",
            "bitsPerPixel": f.bits, "compression": f.compression,
            "compressionName": f.compression_name.decode(), "imageSize": f.image_size,
            "pixelsPerMetre": [f.x_pixels_per_metre, f.y_pixels_per_metre],
            "dpi": [f.x_dpi, f.y_dpi], "coloursUsed": f.colours_used,
            "importantColours": f.important_colours, "paletteEntries": f.palette_entries,
            "masks": {"red": f.red_mask, "green": f.green_mask, "blue": f.blue_mask,
                      "fromFile": bool(f.masks_from_file)} if deep else None,
            "alphaMask": f.alpha_mask if f.has_alpha_mask else None,
            "colourSpace": _colour_space_name(f.colour_space)
            if f.header_kind in (5, 6) else None,
            "iccProfile": {"offset": f.profile_offset, "size": f.profile_size}
            if f.header_kind == 6 and f.profile_size else None,
        })
    decoded = error.kind == _capi.ERROR_NONE
    facts["decode"] = "ok" if decoded else "not decoded" if refused else "failed"
    facts["reason"] = None if decoded else error.reason.decode("utf-8", "replace")
    return facts


def check(source: Source) -> None:
    """Decodes a BMP file, keeping no pixels: None when it decodes.

    Raises ``BmpError`` with the reason when the module refuses it, and
    ``OSError`` when it cannot be opened.
    """
    held = _Held(source)
    failure = _decodes(held)
    if failure is not None:
        _raise(failure, held.path)
