"""The progress line on every path of convert, under a pseudo-terminal: BMP to
PNG (where the rows wait and are compressed at the end, made slow by a FIFO
read slowly), PNG to BMP and JPEG to BMP (whose rows are held for the
module's bottom-up order, fed slowly), a batch of one large file, whose
line moves with the rows its worker makes, and the inputs read whole before
their rows (a BMP from a pipe, an interlaced PNG, an image given an adaptive
palette), whose line moves while their data come."""

import io
import os
import re
import struct
import sys
import tempfile
import threading
import time
import zlib

from PIL import Image

from cli_support import expect, finish, picture, png_bytes
from cli_terminal_test import on_terminal, slowly


def shows_rows(name, shown, status, rows):
    text = shown.decode("utf-8", "replace")
    expect(name + " exit", status == 0, text[-300:])
    expect(name + " line", "\r\x1b[K" in text and " of %d (" % rows in text and "rows/s" in text,
           repr(text[-300:]))
    expect(name + " cleared", text.endswith("\r\x1b[K"), repr(text[-40:]))


def interlaced_png(width, height):
    """An Adam7-interlaced RGB PNG of picture(width, height), its data stored
    (not compressed) so that the passes come as evenly as the bytes."""
    rows = picture(width, height)
    passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2))
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        if x0 >= width:
            continue
        for y in range(y0, height, dy):
            raw.append(0)
            for x in range(x0, width, dx):
                raw.extend(rows[y][x])

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 1)  # 8-bit RGB, Adam7
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 0)) + chunk(b"IEND", b""))


def many_colours(width, height):
    """Noise in every channel: thousands of colours, for the quantiser to work on."""
    grey = Image.effect_noise((width, height), 60).convert("L")
    return Image.merge("RGB", (grey, grey.transpose(Image.FLIP_LEFT_RIGHT),
                               grey.transpose(Image.FLIP_TOP_BOTTOM)))


def encoded(image, kind, **options):
    out = io.BytesIO()
    image.save(out, kind, **options)
    return out.getvalue()


def shown_percentages(shown):
    return [int(p) for p in re.findall(r" of \d+ \((\d+)%\)", shown.decode("utf-8", "replace"))]


def main():
    with tempfile.TemporaryDirectory() as d:
        # BMP to PNG into a FIFO that is read over about 1.5 s.
        # Noise in every channel, so that the PNG is large enough to wait on the
        # FIFO (grey noise repeats itself in each pixel and deflates to half).
        bmp = os.path.join(d, "in.bmp")
        many_colours(500, 400).save(bmp)
        fifo = os.path.join(d, "out.png")
        os.mkfifo(fifo)
        got = bytearray()

        def read_slowly():
            with open(fifo, "rb") as f:
                while True:
                    chunk = f.read(16384)
                    if not chunk:
                        return
                    got.extend(chunk)
                    time.sleep(0.02)

        reader = threading.Thread(target=read_slowly)
        reader.start()
        # On one core the PNG is compressed a band at a time as it is written,
        # so the rows are counted as the FIFO takes them.
        allowed = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {min(allowed)})
        try:
            shown, status = on_terminal(["convert", bmp, fifo])
        finally:
            os.sched_setaffinity(0, allowed)
        reader.join(30)
        shows_rows("BMP to PNG", shown, status, 400)
        expect("BMP to PNG pixels", Image.open(io.BytesIO(bytes(got))).size == (500, 400))

        # PNG and JPEG to BMP, their data coming over about 1.5 s.
        # Noise, so that the JPEG's data, and so its rows, come over the whole time.
        jpeg = io.BytesIO()
        Image.effect_noise((200, 600), 80).convert("RGB").save(jpeg, "JPEG", quality=95)
        for name, data in (("PNG to BMP", png_bytes(64, 600, compress_level=0)),
                           ("JPEG to BMP", jpeg.getvalue())):
            target = os.path.join(d, "out.bmp")
            shown, status = on_terminal(["convert", "-", target], feed=slowly(data, 1.5))
            shows_rows(name, shown, status, 600)

        # A batch of one file: its line moves with the rows the worker makes
        # (a JPEG, which gives its rows as its data come).
        one = os.path.join(d, "one.jpg")
        os.mkfifo(one)
        data = jpeg.getvalue()

        def feed():
            with open(one, "wb") as f:
                for i in range(0, len(data), len(data) // 20 + 1):
                    f.write(data[i:i + len(data) // 20 + 1])
                    f.flush()
                    time.sleep(0.075)

        writer = threading.Thread(target=feed)
        writer.start()
        shown, status = on_terminal(["convert", one, "--out-dir", os.path.join(d, "b"), "--to",
                                     "bmp"])
        writer.join(20)
        text = shown.decode("utf-8", "replace")
        expect("batch rows", status == 0 and "0 of 1 files" in text and "rows/s" in text,
               repr(text[-300:]))

        # Inputs read whole before their rows: the line moves while their data
        # come (drawn at several points, never going back), and counts the
        # passes after it on the same line. Each is fed over about 1.5 s, or
        # (the palette) over 0.7 s and then quantised.
        noise = Image.effect_noise((200, 600), 60).convert("RGB")
        interlaced = interlaced_png(64, 600)
        drawn = bytes(v for row in picture(64, 600) for p in row for v in p)
        colours = many_colours(600, 600)
        for name, args, data, seconds, beyond, made in (
                # The headers tell the rows' worth of bytes to come.
                ("BMP from a pipe to PNG", ["convert", "-", "piped.png"], encoded(noise, "BMP"),
                 1.5, 0, lambda path: Image.open(path).convert("RGB").tobytes() == noise.tobytes()),
                # Rows as their data come, not inflated whole at the end.
                ("PNG from a pipe to BMP", ["convert", "-", "piped.bmp"],
                 encoded(noise, "PNG", compress_level=1), 1.5, 0,
                 lambda path: Image.open(path).convert("RGB").tobytes() == noise.tobytes()),
                # The seven passes come before the first row.
                ("interlaced PNG to BMP", ["convert", "-", "interlaced.bmp"], interlaced, 1.5, 0,
                 lambda path: Image.open(path).convert("RGB").tobytes() == drawn ==
                 Image.open(io.BytesIO(interlaced)).convert("RGB").tobytes()),
                # Collected, quantised, mapped and given: past the collection's
                # quarter of the line while the palette is made.
                ("adaptive palette", ["convert", "-", "palette.bmp", "--depth", "8"],
                 encoded(colours, "PNG", compress_level=1), 0.7, 25,
                 lambda path: Image.open(path).mode == "P" and
                 Image.open(path).size == (600, 600))):
            target = os.path.join(d, args[2])
            shown, status = on_terminal(args[:2] + [target] + args[3:],
                                        feed=slowly(data, seconds))
            shows_rows(name, shown, status, 600)
            percentages = shown_percentages(shown)
            expect(name + " moves", len(set(percentages)) >= 3 and
                   percentages == sorted(percentages), percentages)
            expect(name + " passes", any(beyond < p < 100 for p in percentages), percentages)
            expect(name + " pixels", status == 0 and made(target), name)
            os.remove(target)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
