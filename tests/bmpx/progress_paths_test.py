"""The progress line on every path of convert, under a pseudo-terminal: BMP to
PNG (where the rows wait and are compressed at the end, made slow by a FIFO
read slowly), PNG to BMP and JPEG to BMP (whose rows are held for the
module's bottom-up order, fed slowly), and a batch of one large file, whose
line moves with the rows its worker makes."""

import io
import os
import sys
import tempfile
import threading
import time

from PIL import Image

from cli_support import expect, finish, png_bytes
from cli_terminal_test import on_terminal, slowly


def shows_rows(name, shown, status, rows):
    text = shown.decode("utf-8", "replace")
    expect(name + " exit", status == 0, text[-300:])
    expect(name + " line", "\r\x1b[K" in text and " of %d (" % rows in text and "rows/s" in text,
           repr(text[-300:]))
    expect(name + " cleared", text.endswith("\r\x1b[K"), repr(text[-40:]))


def main():
    with tempfile.TemporaryDirectory() as d:
        # BMP to PNG into a FIFO that is read over about 1.5 s.
        # Noise, so that the PNG is large enough to wait on the FIFO.
        bmp = os.path.join(d, "in.bmp")
        Image.effect_noise((500, 400), 60).convert("RGB").save(bmp)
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
    return finish()


if __name__ == "__main__":
    sys.exit(main())
