"""read, write, info and check through the one door."""

from __future__ import annotations

import io
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from PIL import Image

import bmptranslator
from conftest import bmp_file, rows

RGB_PALETTE = [(i, 255 - i, (i * 7) % 256) for i in range(256)]


@pytest.mark.parametrize("depth, exact", [(24, True), (32, True), (16, False), (8, False),
                                          ("8rle", False)])
@pytest.mark.parametrize("channels", [3, 4])
def test_rgb_and_rgba_written_at_every_depth_read_back(tmp_path, pattern, depth, exact,
                                                       channels):
    array = np.ascontiguousarray(pattern[..., :channels])
    path = tmp_path / "out.bmp"
    bmptranslator.write(path, array, depth=depth)
    back = bmptranslator.read(path)
    assert back.dtype == np.uint8 and back.shape[:2] == (23, 37)
    expected_channels = 4 if depth == 32 else 3
    assert back.shape[2] == expected_channels
    rgb = back[..., :3].astype(int)
    if exact:
        assert np.array_equal(rgb, array[..., :3])
        if depth == 32:
            assert np.array_equal(back[..., 3], array[..., 3] if channels == 4
                                  else np.full((23, 37), 255))
    elif depth == 16:
        assert np.array_equal(rgb >> 3, array[..., :3] >> 3)  # 5 bits a channel kept
    else:
        assert np.abs(rgb - array[..., :3]).mean() < 40  # the fixed palette, dithered
    # The same bytes whichever target: a file object gets what a path gets
    # (at 8 bits the dither carries on, so only the exact depths compare).
    if exact or depth == 16:
        into = io.BytesIO()
        bmptranslator.write(into, array, depth=depth)
        assert into.getvalue() == path.read_bytes()


@pytest.mark.parametrize("depth", [8, "8rle", 16, 24, 32])
def test_indices_with_their_palette_at_every_depth(tmp_path, depth):
    indices = (np.arange(23 * 37).reshape(23, 37) % 200).astype(np.uint8)
    palette = np.array(RGB_PALETTE[:200], dtype=np.uint8)
    path = tmp_path / "p.bmp"
    bmptranslator.write(path, indices, depth=depth, palette=palette)
    shift = 3 if depth == 16 else 0  # 5 bits a channel
    assert np.array_equal(bmptranslator.read(path)[..., :3] >> shift, palette[indices] >> shift)
    if depth in (8, "8rle"):
        back, back_palette = bmptranslator.read(path, "P")
        assert np.array_equal(back, indices)
        assert np.array_equal(back_palette[:200], palette)
        assert bmptranslator.info(path)["compression"] == (1 if depth == "8rle" else 0)


@pytest.mark.parametrize("header, size", [(None, 124), (40, 40)])
def test_rgba_at_32_bits_gets_a_version_5_header_unless_told(pattern, header, size):
    data = io.BytesIO()
    bmptranslator.write(data, pattern, depth=32, header=header)
    facts = bmptranslator.info(data.getvalue())
    assert facts["headerSize"] == size
    assert np.array_equal(bmptranslator.read(data.getvalue()), pattern)
    if header is None:  # other readers see the alpha too
        image = Image.open(io.BytesIO(data.getvalue()))
        assert np.array_equal(np.asarray(image.convert("RGBA")), pattern)


@pytest.mark.parametrize("mode, shape", [(None, (23, 37, 4)), ("RGB", (23, 37, 3)),
                                         ("RGBA", (23, 37, 4))])
def test_every_mode_of_a_32_bit_file(pattern, mode, shape):
    data = io.BytesIO()
    bmptranslator.write(data, pattern, depth=32)
    back = bmptranslator.read(data.getvalue(), mode)
    assert back.shape == shape
    assert np.array_equal(back, pattern[..., :shape[2]])


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, io.BytesIO, "path"])
def test_every_kind_of_source(tmp_path, pattern, wrap):
    data = io.BytesIO()
    bmptranslator.write(data, pattern[..., :3].copy())
    if wrap == "path":
        source = tmp_path / "f.bmp"
        source.write_bytes(data.getvalue())
    else:
        source = wrap(data.getvalue())
    assert np.array_equal(bmptranslator.read(source), pattern[..., :3])
    if wrap is io.BytesIO:  # read to its end by the first call
        source = io.BytesIO(data.getvalue())
    assert bmptranslator.check(source) is None


def test_zero_rows_are_an_empty_array():
    data = bmp_file(5, 0, 24, b"")
    assert bmptranslator.read(data).shape == (0, 5, 3)


@pytest.mark.parametrize("command, mode", [
    (["-type", "TrueColor"], "RGB"),
    (["-type", "TrueColorAlpha", "-define", "bmp:format=bmp4"], "RGBA"),
    (["-type", "Palette", "-colors", "16"], "RGB"),
    (["-type", "Palette", "-compress", "RLE"], "RGB"),
    (["-type", "Bilevel"], "RGB"),
])
def test_files_imagemagick_writes(tmp_path, pattern, magick, command, mode):
    png = tmp_path / "in.png"
    Image.fromarray(pattern).save(png)
    bmp = tmp_path / "out.bmp"
    subprocess.run([magick, str(png), *command, f"BMP3:{bmp}" if mode == "RGB" else str(bmp)],
                   check=True)
    reference = np.asarray(Image.open(bmp).convert(mode))
    assert np.array_equal(bmptranslator.read(bmp, mode), reference)


@pytest.mark.parametrize("mode", ["1", "L", "P", "RGB", "RGBA"])
def test_files_pillow_writes(tmp_path, pattern, mode):
    path = tmp_path / "pil.bmp"
    image = Image.fromarray(pattern).convert(mode)
    image.save(path, "BMP")
    want = np.asarray(image.convert("RGBA" if mode == "RGBA" else "RGB"))
    assert np.array_equal(bmptranslator.read(path), want)


def test_info_gives_the_facts_bmpx_gives(tmp_path, pattern, bmpx):
    files = {"v5.bmp": bmp_file(2, 1, 32, bytes(8), header_size=124, compression=3,
                                masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
             "argb4444.bmp": bmp_file(2, 1, 16, rows(bytes([0x21, 0xF3, 0x65, 0x84])),
                                      header_size=56, compression=3,
                                      masks=(0x0F00, 0x00F0, 0x000F, 0xF000)),
             "rle.bmp": None, "cut.bmp": bmp_file(3, 2, 24, bytes(10)),
             "gif.gif": b"GIF89a" + bytes(40)}
    buffer = io.BytesIO()
    bmptranslator.write(buffer, pattern[..., :3].copy(), depth="8rle")
    files["rle.bmp"] = buffer.getvalue()
    for name, data in files.items():
        path = tmp_path / name
        path.write_bytes(data)
        shown = subprocess.run([bmpx, "info", "--json", str(path)], capture_output=True,
                               text=True)
        expected = json.loads(shown.stdout)
        expected["reason"] = expected["reason"] and expected["reason"].split("; --max")[0]
        assert bmptranslator.info(str(path)) == expected, name
        from_bytes = bmptranslator.info(data)
        assert from_bytes == dict(expected, file=None), name


@pytest.mark.parametrize("depth", [8, "8rle"])
def test_first_fixed_palette_write_is_what_bmpx_writes(tmp_path, pattern, bmpx, depth):
    png = tmp_path / "in.png"
    Image.fromarray(pattern[..., :3]).save(png)
    ours, theirs = tmp_path / "ours.bmp", tmp_path / "theirs.bmp"
    subprocess.run([bmpx, "convert", str(png), str(theirs), "--depth", str(depth),
                    "--palette", "fixed"], check=True)
    # A process of its own, whose first fixed-palette write this is.
    script = ("import sys, numpy, bmptranslator; from PIL import Image; "
              "bmptranslator.write(sys.argv[1], numpy.asarray(Image.open(sys.argv[2])), "
              f"depth={depth!r})")
    subprocess.run([sys.executable, "-c", script, str(ours), str(png)], check=True)
    assert ours.read_bytes() == theirs.read_bytes()


@pytest.mark.parametrize("data, kind, reason", [
    (b"GIF89a" + bytes(60), "refused", "not a BMP file"),
    (b"BM" + bytes(4), "cut short", "the file ends inside the file header"),
    (bmp_file(3, 2, 24, bytes(10)), "cut short", "the file ends inside the pixel data"),
    (bmp_file(16385, 16384, 24, b""), "refused",
     "the image is 16,385 x 16,384 pixels, more than the limit of 268,435,456"),
    (bmp_file(1, 1, 24, rows(bytes(3)), header_size=200), "refused", None),
])
def test_refusals_raise_bmp_error_with_the_sentence(data, kind, reason):
    for call in (bmptranslator.read, bmptranslator.check):
        with pytest.raises(BmpErrorType) as caught:
            call(data)
        assert caught.value.kind == kind
        assert caught.value.reason and "0x" not in caught.value.reason
        assert str(caught.value) == caught.value.reason
        if reason:
            assert caught.value.reason == reason
        assert isinstance(caught.value, ValueError)
    assert bmptranslator.info(data)["reason"] == caught.value.reason


BmpErrorType = bmptranslator.BmpError


def test_indices_of_a_file_without_a_palette_are_a_usage_error(pattern):
    data = io.BytesIO()
    bmptranslator.write(data, pattern[..., :3].copy())
    with pytest.raises(bmptranslator.BmpError) as caught:
        bmptranslator.read(data.getvalue(), "P")
    assert caught.value.kind == "usage"
    assert "no colour table" in caught.value.reason


@pytest.mark.parametrize("path, error", [("missing.bmp", FileNotFoundError),
                                         (".", IsADirectoryError), ("fifo", OSError)])
def test_files_that_cannot_be_opened_raise_os_error(tmp_path, path, error):
    os.mkfifo(tmp_path / "fifo")  # no writer: opening it must not wait for one
    for call in (bmptranslator.read, bmptranslator.check, bmptranslator.info):
        with pytest.raises(error):
            call(str(tmp_path / path))
    with pytest.raises(OSError):
        bmptranslator.write(tmp_path / "no" / "such" / "folder.bmp",
                            np.zeros((1, 1, 3), np.uint8))


def test_a_failed_write_keeps_the_target(tmp_path):
    target = tmp_path / "kept.bmp"
    target.write_bytes(b"old")
    with pytest.raises(ValueError):
        bmptranslator.write(target, np.zeros((2, 2), np.uint8), palette=np.zeros((0, 3)))
    assert target.read_bytes() == b"old"


@pytest.mark.parametrize("opening", ["wb", "wb unbuffered", "r+b", "ab", "gzip", "pipe"])
@pytest.mark.parametrize("depth", [24, 32, "8rle"])
def test_file_objects_get_the_file_where_their_own_write_would_put_it(tmp_path, pattern, opening,
                                                                      depth):
    array = np.ascontiguousarray(pattern[..., :4 if depth == 32 else 3])
    if depth == "8rle":
        array = (np.arange(23 * 37).reshape(23, 37) // 40 % 5).astype(np.uint8)
    palette = np.array(RGB_PALETTE[:5], np.uint8) if depth == "8rle" else None
    path = tmp_path / "out.bmp"
    bmptranslator.write(path, array, depth=depth, palette=palette)
    expected = path.read_bytes()
    target = tmp_path / "into"
    target.write_bytes(b"head" + b"x" * 9000)
    if opening == "pipe":
        read_end, write_end = os.pipe()
        with open(write_end, "wb") as file:
            file.write(b"head")
            with ThreadPoolExecutor(1) as reader:  # the pipe holds less than the file
                got = reader.submit(lambda: open(read_end, "rb").read())
                bmptranslator.write(file, array, depth=depth, palette=palette)
                file.write(b"tail")
                file.close()
                assert got.result() == b"head" + expected + b"tail"
        return
    import gzip
    file = {"wb": lambda: open(target, "wb"), "wb unbuffered": lambda: open(target, "wb", 0),
            "r+b": lambda: open(target, "r+b"), "ab": lambda: open(target, "ab"),
            "gzip": lambda: gzip.open(target, "wb")}[opening]()
    with file:
        if opening == "r+b":
            assert file.read(4) == b"head"  # what a read holds back goes first
        elif opening != "ab":
            file.write(b"head")
        bmptranslator.write(file, array, depth=depth, palette=palette)
        assert file.tell() == (len(b"head" + b"x" * 9000) if opening == "ab" else 4) + len(
            expected)
        file.write(b"tail")
    data = gzip.decompress(target.read_bytes()) if opening == "gzip" else target.read_bytes()
    before = b"head" + b"x" * 9000 if opening == "ab" else b"head"
    after = b"x" * (9000 - len(expected) - 4) if opening == "r+b" else b""
    assert data == before + expected + b"tail" + after


def test_a_file_object_that_cannot_take_the_file_raises_os_error(pattern):
    with open("/dev/full", "wb") as file:
        with pytest.raises(OSError, match="/dev/full: cannot be written: No space left"):
            bmptranslator.write(file, np.ascontiguousarray(pattern[..., :3]))


@pytest.mark.parametrize("array, kwargs, words", [
    (np.zeros((4, 4, 3), np.float32), {}, "dtype uint8"),
    (np.zeros((4, 4, 2), np.uint8), {}, "shape"),
    (np.zeros((4, 4, 3, 1), np.uint8), {}, "shape"),
    (np.zeros((4, 8, 3), np.uint8)[:, ::2], {}, "C-contiguous"),
    (np.zeros((4, 4), np.uint8), {}, "needs its palette"),
    (np.zeros((4, 4), np.uint8), {"palette": np.zeros((300, 3))}, "palette of shape"),
    (np.zeros((4, 4), np.uint8), {"palette": np.full((4, 3), 0.5)}, "palette of integers"),
    (np.zeros((4, 4), np.uint8), {"palette": np.full((4, 3), 256)}, "from 0 to 255"),
    (np.full((4, 4), 9, np.uint8), {"palette": np.zeros((4, 3), np.uint8)}, "beyond the palette"),
    (np.zeros((4, 4, 3), np.uint8), {"palette": np.zeros((4, 3))}, "indexed array"),
    (np.zeros((4, 4, 3), np.uint8), {"depth": 12}, "depth must be"),
    (np.zeros((4, 4, 3), np.uint8), {"depth": True}, "depth must be"),
    (np.zeros((4, 4, 4), np.uint8), {"header": 108}, "header must be"),
    ([[1, 2, 3]], {}, "numpy.ndarray"),
])
def test_wrong_arrays_are_value_errors_naming_what_was_expected(array, kwargs, words):
    with pytest.raises(ValueError, match=words) as caught:
        bmptranslator.write(io.BytesIO(), array, **kwargs)
    assert not isinstance(caught.value, bmptranslator.BmpError)


@pytest.mark.parametrize("source, mode, words", [
    (12, None, "expected a path"), (b"BM", "CMYK", "mode must be")])
def test_wrong_read_arguments_are_value_errors(source, mode, words):
    with pytest.raises(ValueError, match=words):
        bmptranslator.read(source, mode)


def test_threads_read_and_write_at_once(tmp_path, pattern):
    def work(i: int) -> bool:
        array = np.ascontiguousarray(np.roll(pattern, i, axis=1)[..., :3])
        path = tmp_path / f"t{i}.bmp"
        bmptranslator.write(path, array, depth=(24, 32, "8rle")[i % 3])
        back = bmptranslator.read(path, "RGB")
        if i % 3 == 2:
            return back.shape == array.shape
        return np.array_equal(back, array)

    with ThreadPoolExecutor(max_workers=8) as pool:
        assert all(pool.map(work, range(48)))


def test_help_says_what_read_does():
    assert "numpy array" in bmptranslator.read.__doc__
    assert bmptranslator.write.__annotations__["depth"]


def test_bmp_translator_module_names_the_module(tmp_path):
    fake = tmp_path / "elsewhere.so"
    fake.write_text("not a library")
    (tmp_path / "x.bmp").write_bytes(bmp_file(1, 1, 24, rows(bytes(3))))
    env = dict(os.environ, BMP_TRANSLATOR_MODULE=str(fake))
    shown = subprocess.run([sys.executable, "-c", "import sys, bmptranslator; "
                            "bmptranslator.check(sys.argv[1])", str(tmp_path / "x.bmp")],
                           env=env, capture_output=True, text=True)
    assert shown.returncode != 0
    assert "elsewhere.so" in shown.stderr
