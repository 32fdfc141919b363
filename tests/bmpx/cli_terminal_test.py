"""bmpx where a terminal matters, and trace: the progress line on a
pseudo-terminal for a slow conversion and a slow batch, and nothing of it in a
pipe; a picture refused from or for a terminal; view under a pseudo-terminal of a known width; trace of an RLE8 file,
as text and as JSON.

usage: cli_terminal_test.py BMPX
"""

import fcntl
import io
import json
import os
import pty
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from PIL import Image

import import_bmp_writer as w
from cli_support import BMPX, expect, finish, png_bytes, run


def on_terminal(args, columns=80, feed=None, stdout_too=False, stdin_too=False):
    """Runs bmpx with standard error (and standard output, and standard input)
    on a pseudo-terminal of `columns`; `feed(process)` may write its standard
    input. Returns what the terminal showed and the exit status."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    stdin = slave if stdin_too else subprocess.PIPE if feed else subprocess.DEVNULL
    process = subprocess.Popen([BMPX, *args], stdin=stdin,
                               stdout=slave if stdout_too else subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = bytearray()

    def drain():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            shown.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    if feed:
        feed(process)
    status = process.wait(60)
    reader.join(10)
    os.close(master)
    return bytes(shown), status


def slowly(data, seconds):
    """Writes `data` to the process's standard input over about `seconds`."""
    def feed(process):
        pieces = 20
        step = len(data) // pieces + 1
        for i in range(0, len(data), step):
            process.stdin.write(data[i:i + step])
            process.stdin.flush()
            time.sleep(seconds / pieces)
        process.stdin.close()
    return feed


def progress(d):
    data = png_bytes(64, 600, compress_level=0)
    target = os.path.join(d, "slow.bmp")
    shown, status = on_terminal(["convert", "-", target], feed=slowly(data, 1.5))
    text = shown.decode("utf-8", "replace")
    expect("progress exit", status == 0, text)
    expect("progress line", "\r\x1b[K" in text and " of 600 (" in text and "rows/s" in text and
           "left" in text, repr(text[-300:]))
    expect("progress cleared at the end", text.endswith("\r\x1b[K"), repr(text[-40:]))
    # --quiet, and a pipe: nothing.
    shown, status = on_terminal(["--quiet", "convert", "-", target], feed=slowly(data, 1.0))
    expect("--quiet shows no progress", status == 0 and shown == b"", repr(shown[-200:]))
    piped = subprocess.Popen([BMPX, "convert", "-", target], stdin=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    slowly(data, 1.0)(piped)
    expect("no progress in a pipe", piped.wait(60) == 0 and piped.stderr.read() == b"")

    # A batch: files done of all, whose inputs come slowly through FIFOs.
    fifos = []
    for i in range(3):
        path = os.path.join(d, "f%d.png" % i)
        os.mkfifo(path)
        fifos.append(path)

    def feed_fifos(_):
        for path in fifos:
            time.sleep(0.4)
            with open(path, "wb") as f:
                f.write(png_bytes(8, 8, seed=1))

    writer = threading.Thread(target=feed_fifos, args=(None,))
    writer.start()
    shown, status = on_terminal(["convert", *fifos, "--out-dir", os.path.join(d, "batch"), "--to",
                                 "bmp", "-j", "1"])
    writer.join(20)
    text = shown.decode("utf-8", "replace")
    expect("batch progress", status == 0 and " of 3 files" in text and "files/s" in text, repr(text))
    expect("batch summary on a terminal", text.rstrip().endswith("3 of 3 files converted."),
           repr(text))


def picture_ends(d):
    """A picture's bytes are refused from a terminal and for one, before any
    work: neither a wait for typed input nor binary on the screen."""
    source = os.path.join(d, "tiny.png")
    Image.new("RGB", (3, 2), (9, 80, 200)).save(source)
    cases = [
        ("input", ["convert", "-", os.path.join(d, "never.bmp")], True, False,
         "standard input (-) is a terminal; pipe a picture into it."),
        ("output", ["convert", source, "--to", "png", "-"], False, True,
         "standard output (-) is a terminal; redirect it to a file or a pipe."),
    ] + [("input of " + command, [command, "-"], True, False,
          "standard input (-) is a terminal; pipe a picture into it.")
         for command in ("info", "check", "trace")]
    for name, args, stdin_too, stdout_too, sentence in cases:
        shown, status = on_terminal(args, stdin_too=stdin_too, stdout_too=stdout_too)
        text = shown.decode("utf-8", "replace")
        expect("a terminal for " + name, status == 2 and text.startswith("bmpx: " + sentence) and
               "PNG" not in text, repr(text))
    expect("nothing written for a terminal", not os.path.exists(os.path.join(d, "never.bmp")))


def view(d):
    # Each cell: the upper pixel as foreground, the lower as background.
    image = Image.new("RGBA", (4, 2))
    image.putdata([(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (9, 9, 9, 0),
                   (255, 255, 255, 255), (0, 0, 0, 255), (255, 0, 0, 128), (0, 0, 0, 0)])
    small = os.path.join(d, "small.png")
    image.save(small)
    shown, status = on_terminal(["view", small], columns=20, stdout_too=True)
    text = shown.decode("utf-8", "replace").replace("\r\n", "\n")
    # Alpha 128 of red over the checkerboard's 102: 255 * 128/255 + 102 * 127/255.
    half = round(128 + 102 * 127 / 255)
    rest = round(102 * 127 / 255)
    want = ("\x1b[38;2;255;0;0m\x1b[48;2;255;255;255m\u2580"
            "\x1b[38;2;0;255;0m\x1b[48;2;0;0;0m\u2580"
            "\x1b[38;2;0;0;255m\x1b[48;2;%d;%d;%dm\u2580"
            "\x1b[38;2;102;102;102m\x1b[48;2;102;102;102m\u2580\x1b[0m\n" % (half, rest, rest))
    expect("view under a terminal", status == 0 and text == want, repr(text))

    # Wider than the terminal: scaled to its width by averaging.
    stripes = Image.new("RGB", (40, 4))
    stripes.putdata([(255, 255, 255) if x % 2 else (0, 0, 0) for y in range(4) for x in range(40)])
    wide = os.path.join(d, "wide.png")
    stripes.save(wide)
    shown, status = on_terminal(["view", wide], columns=20, stdout_too=True)
    lines = shown.decode("utf-8", "replace").replace("\r\n", "\n").strip("\n").split("\n")
    expect("view scaled", status == 0 and len(lines) == 1 and lines[0].count("\u2580") == 20 and
           lines[0].count("\x1b[38;2;128;128;128m\x1b[48;2;128;128;128m") == 20, repr(lines))
    # --width draws without a terminal.
    r = run("view", wide, "--width", "10")
    expect("view --width in a pipe", r.returncode == 0 and
           r.stdout.decode().count("\u2580") == 10, r.stderr)
    # A BMP through a FIFO, as from <(...), draws as the file itself does.
    bmp = os.path.join(d, "wide.bmp")
    stripes.save(bmp)
    fifo = os.path.join(d, "wide.fifo")
    os.mkfifo(fifo)

    def feed_fifo():
        with open(fifo, "wb") as f, open(bmp, "rb") as g:
            f.write(g.read())

    writer = threading.Thread(target=feed_fifo)
    writer.start()
    through = run("view", fifo, "--width", "10")
    writer.join(20)
    expect("view of a BMP through a FIFO", through.returncode == 0 and
           through.stdout == run("view", bmp, "--width", "10").stdout, through.stderr)


def trace(d):
    rows = [[1, 1, 1, 2, 2], [0, 0, 0, 0, 0], [3, 4, 5, 6, 7]]
    palette = [(i * 30, 255 - i * 30, i * 10) for i in range(8)]
    data = w.rle_bmp(8, 5, 3, w.rle_encode(8, rows), palette)
    path = os.path.join(d, "runs.bmp")
    with open(path, "wb") as f:
        f.write(data)
    r = run("trace", path)
    lines = r.stdout.decode().strip().split("\n")
    expect("trace exit", r.returncode == 0 and r.stderr == "", r.stderr)
    ops = [line.split(" ", 1)[0] for line in lines]
    expect("trace names each call first", all(op.startswith("IZef") and "::" in op for op in ops),
           ops)
    expect("trace gives the import's result once", ops.count("IZefReader::ReadImage") == 1 and
           "IZefReader::ReadImage -> ok" in lines, lines[-3:])
    # The reader's interface object comes from the host's allocator and goes back to it.
    allocs = [line for line in lines if line.startswith("IZefAllocator::")]
    expect("trace allocations", len(allocs) == 2 and allocs[0].startswith("IZefAllocator::Alloc ") and
           allocs[1] == allocs[0].replace("::Alloc ", "::Free ") and
           ops.index("IZefAllocator::Alloc") < ops.index("IZefStream::Open") and
           ops.index("IZefAllocator::Free") > ops.index("IZefReader::ReadImage"), allocs)
    opened = ops.index("IZefStream::Open")
    expect("trace opens before it reads", opened < ops.index("IZefStream::Read"), ops)
    reads = [dict(kv.split("=") for kv in line.split(" -> ")[0].split(" ")[1:])
             for line in lines if line.startswith("IZefStream::Read ")]
    expect("trace reads the file through", sum(int(r["moved"]) for r in reads) == len(data) and
           all(int(a["position"]) + int(a["moved"]) == int(b["position"])
               for a, b in zip(reads, reads[1:])), reads)
    select = [line for line in lines if line.startswith("IZefReceptorPixels::SelectFormat ")]
    expect("trace SelectFormat", len(select) == 1 and "layouts=[indexed, rgb]" in select[0] and
           "chosenLayout=indexed" in select[0] and "sizes=[5x3]" in select[0] and
           "chosenRowOrder=bottom-up" in select[0] and select[0].endswith("-> ok"), select)
    begin = [line for line in lines if line.startswith("IZefReceptorPixels::BeginImage ")]
    expect("trace BeginImage", len(begin) == 1 and "width=5 height=3 layout=indexed" in begin[0] and
           "paletteSize=8" in begin[0], begin)
    row_bytes = begin[0].split("rowBytes=")[1].split(" ")[0] if begin else "?"
    puts = [line for line in lines if line.startswith("IZefReceptorPixels::")]
    expect("trace receptor calls in order", [line.split(" ")[0].split("::")[1] for line in puts] ==
           ["SelectFormat", "BeginImage", "PutRow", "PutRow", "PutRow", "EndImage"], puts)
    expect("trace PutRow rows and bytes", [line for line in puts if "PutRow" in line] ==
           ["IZefReceptorPixels::PutRow row=%d bytes=%s -> ok" % (i, row_bytes) for i in (2, 1, 0)],
           puts)
    expect("trace closes after the end", ops.index("IZefReader::ReadImage") >
           ops.index("IZefStream::Close") > ops.index("IZefReceptorPixels::EndImage"), ops)

    r = run("trace", path, "--json")
    objects = [json.loads(line) for line in r.stdout.decode().strip().split("\n")]
    expect("trace --json ops", [o["op"] for o in objects] == ops, objects)
    expect("trace --json rows", [o["row"] for o in objects if o["op"].endswith("PutRow")] ==
           [2, 1, 0] and all(o["result"] == "ok" for o in objects), objects)

    # A damaged file: the calls up to the failure, then the import's result.
    with open(path, "wb") as f:
        f.write(data[:-6])
    r = run("trace", path)
    lines = r.stdout.decode().strip().split("\n")
    expect("trace of a damaged file", r.returncode == 1 and
           [l for l in lines if l.startswith("IZefReader::ReadImage")][0].startswith(
               "IZefReader::ReadImage -> kErr") and
           r.stderr.startswith("bmpx: ") and r.stderr.count("\n") == 1, (lines[-3:], r.stderr))


def main():
    with tempfile.TemporaryDirectory() as d:
        progress(d)
        picture_ends(d)
        view(d)
        trace(d)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
