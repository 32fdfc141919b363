"""What the bmpx command-line tests share: running bmpx, collecting failed
expectations, and small image files made in code (BMP through
import_bmp_writer, PNG through Pillow)."""

import os
import re
import subprocess
import sys

from PIL import Image

import import_bmp_writer as w

BMPX = os.path.abspath(sys.argv[1])
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []


def run(*args, stdin=None, input_bytes=None, cwd=None, env=None):
    """bmpx ARGS; stdout as bytes, stderr as text."""
    r = subprocess.run([BMPX, *args], input=input_bytes, stdin=stdin, capture_output=True,
                       cwd=cwd, env=env)
    r.stderr = r.stderr.decode("utf-8", "replace")
    return r


def expect(name, condition, detail=""):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def one_sentence(name, result, status, *words):
    """Exit `status` and one line (the usage hint aside) on standard error holding every word."""
    lines = [l for l in result.stderr.strip().split("\n") if not l.startswith("Try ")]
    expect(name, result.returncode == status, "exit %d %r" % (result.returncode, result.stderr))
    expect(name, len(lines) == 1 and lines[0].startswith("bmpx: "), repr(result.stderr))
    for word in words:
        expect(name, word in result.stderr, "%r lacks %r" % (result.stderr, word))


def picture(width, height, seed=0):
    """Rows of RGB pixels, top row first, different for every seed."""
    return [[((x * 37 + seed * 11) % 256, (y * 53 + seed * 5) % 256, (x * y + seed) % 256)
             for x in range(width)] for y in range(height)]


def write_bmp24(path, width, height, seed=0):
    data, _ = w.bmp24(picture(width, height, seed))
    with open(path, "wb") as f:
        f.write(data)


def write_png(path, width, height, seed=0, mode="RGB"):
    image = Image.new("RGB", (width, height))
    image.putdata([p for row in picture(width, height, seed) for p in row])
    image.convert(mode).save(path)


def png_bytes(width, height, seed=0, compress_level=6):
    import io
    image = Image.new("RGB", (width, height))
    image.putdata([p for row in picture(width, height, seed) for p in row])
    out = io.BytesIO()
    image.save(out, "PNG", compress_level=compress_level)
    return out.getvalue()


def listed_commands(text):
    """{command: [options]} from bmpx --help: between "commands:" and "global
    options:", a command's line at two spaces, its summary and options at six."""
    section = text.split("\ncommands:\n", 1)[-1].split("\nglobal options:\n", 1)[0]
    commands, current = {}, None
    for line in section.split("\n"):
        if re.match(r"  \S", line):
            current = line.split()[0]
            commands[current] = []
        elif current and line.startswith("      -"):
            commands[current].append(line.split()[0])
    return commands


def global_options(text):
    """The options under "global options:" in bmpx --help, up to the blank line."""
    section = text.split("\nglobal options:\n", 1)[-1].split("\n\n", 1)[0]
    return [line.split()[0] for line in section.split("\n") if line.startswith("  -")]


def entries(folder):
    return sorted(os.listdir(folder))


def finish():
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0
