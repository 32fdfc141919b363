"""The C API of the one door (bmpt.h) as ctypes declarations.

The shared runtime is loaded from the package's own ``_lib`` folder, where
the install put it beside the module; a source checkout without it loads
``libbmpruntime.so.0`` through the dynamic loader (an installed runtime, or
``LD_LIBRARY_PATH``). The runtime finds the module itself:
``BMP_TRANSLATOR_MODULE`` first, then the folder the runtime lies in.
"""

from __future__ import annotations

import ctypes
import os

OK = 0
NEED_MORE = 1
FAILED = -1

ERROR_NONE = 0
ERROR_REFUSED = 1
ERROR_CUT_SHORT = 2
ERROR_NO_MEMORY = 3
ERROR_IO = 4
ERROR_USAGE = 5

LAYOUT_STORED = 0
LAYOUT_RGB = 1
LAYOUT_RGBA = 2
LAYOUT_INDEXED = 3

ORDER_STORED = 1

HEAD_BYTES = 4096  # more than every header, its masks and a full colour table


class Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint32), ("kind", ctypes.c_int32),
                ("reason", ctypes.c_char * 480)]


class Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("strict", ctypes.c_int32),
                ("max_pixels", ctypes.c_uint64), ("in_memory", ctypes.c_int32),
                ("header", ctypes.c_int32)]


class Info(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("bits", ctypes.c_uint32), ("compression", ctypes.c_uint32),
                ("header_kind", ctypes.c_int32), ("header_size", ctypes.c_uint32),
                ("top_down", ctypes.c_int32), ("palette_size", ctypes.c_int32),
                ("layout", ctypes.c_int32), ("has_alpha", ctypes.c_int32),
                ("adapted", ctypes.c_int32), ("x_dpi", ctypes.c_int32),
                ("y_dpi", ctypes.c_int32), ("data_offset", ctypes.c_uint64)]


class Colour(ctypes.Structure):
    _fields_ = [("r", ctypes.c_uint8), ("g", ctypes.c_uint8), ("b", ctypes.c_uint8),
                ("a", ctypes.c_uint8)]


class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("layout", ctypes.c_int32), ("stride", ctypes.c_uint64),
                ("pixels", ctypes.c_void_p), ("palette_count", ctypes.c_int32),
                ("palette", Colour * 256), ("x_dpi", ctypes.c_int32),
                ("y_dpi", ctypes.c_int32)]


class Input(ctypes.Structure):
    _fields_ = [("path", ctypes.c_char_p), ("bytes", ctypes.c_void_p),
                ("count", ctypes.c_size_t)]


class Fields(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("signature", ctypes.c_int32),
                ("file_size", ctypes.c_uint64), ("data_offset", ctypes.c_uint32),
                ("header_size", ctypes.c_uint32), ("header_kind", ctypes.c_int32),
                ("adapted", ctypes.c_int32), ("width", ctypes.c_int32),
                ("height", ctypes.c_int32), ("top_down", ctypes.c_int32),
                ("bits", ctypes.c_uint32), ("compression", ctypes.c_uint32),
                ("image_size", ctypes.c_uint32), ("x_pixels_per_metre", ctypes.c_int32),
                ("y_pixels_per_metre", ctypes.c_int32), ("x_dpi", ctypes.c_int32),
                ("y_dpi", ctypes.c_int32), ("colours_used", ctypes.c_uint32),
                ("important_colours", ctypes.c_uint32), ("palette_entries", ctypes.c_int32),
                ("red_mask", ctypes.c_uint32), ("green_mask", ctypes.c_uint32),
                ("blue_mask", ctypes.c_uint32), ("masks_from_file", ctypes.c_int32),
                ("has_alpha_mask", ctypes.c_int32), ("alpha_mask", ctypes.c_uint32),
                ("colour_space", ctypes.c_uint32), ("profile_offset", ctypes.c_uint32),
                ("profile_size", ctypes.c_uint32), ("header_name", ctypes.c_char * 48),
                ("compression_name", ctypes.c_char * 48),
                ("masks_transcoded", ctypes.c_int32), ("masks_unsound", ctypes.c_int32)]


ROW_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int32,
                                ctypes.c_void_p)
BEGIN_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(Image))


class RowSink(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("begin", BEGIN_CALLBACK),
                ("row", ROW_CALLBACK)]


def _load() -> ctypes.CDLL:
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib",
                        "libbmpruntime.so.0")
    return ctypes.CDLL(here if os.path.exists(here) else "libbmpruntime.so.0")


lib = _load()

_P = ctypes.POINTER
_OPTIONS = ctypes.c_void_p  # null for the defaults, or an Options
_signatures = {
    "bmpt_options_init": (None, [ctypes.POINTER(Options)]),
    "bmpt_probe": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, _OPTIONS, _P(Info),
                                  _P(Error)]),
    "bmpt_read_into": (ctypes.c_int, [_P(Input), _P(Image), ctypes.c_uint64, _OPTIONS,
                                      _P(Error)]),
    "bmpt_read_rows": (ctypes.c_int, [_P(Input), ctypes.c_int32, ctypes.c_int32, _P(RowSink),
                                      _OPTIONS, _P(Error)]),
    "bmpt_read_fields": (ctypes.c_int, [_P(Input), _OPTIONS, _P(Fields), _P(Error)]),
    "bmpt_write_file": (ctypes.c_int, [ctypes.c_char_p, _P(Image), ctypes.c_int32, _OPTIONS,
                                       _P(Error)]),
    "bmpt_write_descriptor": (ctypes.c_int, [ctypes.c_int, _P(Image), ctypes.c_int32, _OPTIONS,
                                             _P(ctypes.c_size_t), _P(Error)]),
    "bmpt_write_memory": (ctypes.c_int, [_P(Image), ctypes.c_int32, _OPTIONS,
                                         _P(ctypes.c_void_p), _P(ctypes.c_size_t), _P(Error)]),
    "bmpt_free": (None, [ctypes.c_void_p]),
    "bmpt_depth_from_name": (ctypes.c_int32, [ctypes.c_char_p]),
    "bmpt_depth_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "bmpt_version": (ctypes.c_char_p, []),
}
for _name, (_result, _arguments) in _signatures.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments
