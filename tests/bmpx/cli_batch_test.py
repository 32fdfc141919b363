"""bmpx convert batches as a user runs them: a bad file among good ones (the
good ones converted, one line for the bad one, the summary, exit 1, nothing
half-written), --files-from - with newlines and with --null, -j 1 and -j 4
writing the same files, two inputs with one target refused before any work,
and the GNU parallel recipe of docs/bmpx.md run as written on this machine alone.

usage: cli_batch_test.py BMPX
"""

import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from cli_support import (BMPX, SOURCE, entries, expect, finish, one_sentence, run, write_bmp24,
                         write_png)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pixels(path):
    with Image.open(path) as image:
        return image.size, list(image.convert("RGB").getdata())


def make_inputs(folder):
    """Five good files of three kinds and one truncated BMP; the good names."""
    os.makedirs(os.path.join(folder, "deep"))
    good = []
    for i in range(3):
        path = os.path.join(folder, "p%d.bmp" % i)
        write_bmp24(path, 20 + i, 10 + i, seed=i)
        good.append(path)
    for name in ("q.png", "deep/r.png"):
        path = os.path.join(folder, name)
        write_png(path, 17, 9, seed=len(good))
        good.append(path)
    bad = os.path.join(folder, "bad.bmp")
    with open(bad, "wb") as f:
        f.write(read(good[0])[:80])
    return good, bad


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def main():
    with tempfile.TemporaryDirectory() as d:
        inputs = os.path.join(d, "in")
        good, bad = make_inputs(inputs)

        # A bad file among good ones.
        out = os.path.join(d, "out")
        r = run("convert", *good[:2], bad, *good[2:], "--out-dir", out, "--to", "png", "-j", "3")
        lines = r.stderr.strip().split("\n")
        expect("batch exit", r.returncode == 1, r.returncode)
        expect("batch lines", len(lines) == 2, r.stderr)
        expect("batch failure line", lines[0].startswith("bmpx: ") and "bad.bmp" in lines[0],
               lines)
        expect("batch summary", lines[-1] == "bmpx: 5 of 6 files converted, 1 failed.", lines)
        expect("batch targets", entries(out) == sorted(stem(p) + ".png" for p in good),
               entries(out))
        for path in good:
            expect("batch pixels " + stem(path),
                   pixels(os.path.join(out, stem(path) + ".png")) == pixels(path))

        # All good: exit 0 and silence when standard error is no terminal.
        r = run("convert", *good, "--out-dir", os.path.join(d, "quiet"), "--to", "bmp")
        expect("good batch", r.returncode == 0 and r.stderr == "", r.stderr)

        # -j 1 and -j 4 write the same files, 8-bit ones with either palette
        # too (the module's fixed dither carries from image to image), and
        # each is the file a conversion of it alone writes.
        for depth, palette in (("8", []), ("8rle", []), ("8", ["--palette", "fixed"]),
                               ("8rle", ["--palette", "fixed"]), ("16", [])):
            label = depth + "".join(palette)
            one = os.path.join(d, "j1_" + label)
            four = os.path.join(d, "j4_" + label)
            for folder, jobs in ((one, "1"), (four, "4")):
                r = run("convert", *good, "--out-dir", folder, "--to", "bmp", "--depth", depth,
                        *palette, "-j", jobs)
                expect("-j %s depth %s" % (jobs, label), r.returncode == 0, r.stderr)
            for path in good:
                name = stem(path) + ".bmp"
                alone = os.path.join(d, "alone.bmp")
                run("convert", path, alone, "--depth", depth, *palette)
                expect("-j 1 and -j 4 %s %s" % (label, name),
                       read(os.path.join(one, name)) == read(os.path.join(four, name)) ==
                       read(alone))

        # --files-from -, one name a line and NUL-separated.
        for flag, separator in (([], "\n"), (["--null"], "\0")):
            folder = os.path.join(d, "listed" + "".join(flag))
            listing = separator.join(good + [bad]) + separator
            r = run("convert", "--files-from", "-", *flag, "--out-dir", folder, "--to", "pam",
                    input_bytes=listing.encode())
            expect("--files-from - %s" % flag, r.returncode == 1 and
                   r.stderr.strip().split("\n")[-1] == "bmpx: 5 of 6 files converted, 1 failed.",
                   r.stderr)
            expect("--files-from - %s targets" % flag,
                   entries(folder) == sorted(stem(p) + ".pam" for p in good), entries(folder))

        # A batch of one says so in the singular.
        r = run("--verbose", "convert", good[0], "--out-dir", os.path.join(d, "one"), "--to", "pam")
        last = r.stderr.strip().split("\n")[-1]
        expect("a batch of one", last == "bmpx: 1 of 1 file converted.", r.stderr)
        r = run("convert", bad, "--out-dir", os.path.join(d, "none"), "--to", "pam")
        last = r.stderr.strip().split("\n")[-1]
        expect("a failed batch of one", last == "bmpx: 0 of 1 file converted, 1 failed.", r.stderr)

        # Two inputs with one target: refused before anything is made.
        clash = os.path.join(d, "clash")
        r = run("convert", good[0], os.path.join(inputs, "deep", "r.png"),
                os.path.join(inputs, "q.png"), os.path.join(inputs, "p0.png"), "--out-dir", clash,
                "--to", "png")
        one_sentence("same target", r, 2, "p0.bmp", "p0.png", "would both be written")
        expect("same target made nothing", not os.path.exists(clash))
        # A target that is another input of the batch: refused too.
        twin = os.path.join(inputs, "q.bmp")
        shutil.copy(good[0], twin)
        r = run("convert", twin, os.path.join(inputs, "q.png"), "--out-dir", inputs, "--to", "png")
        one_sentence("target over another input", r, 2, "q.bmp", "q.png", "another input")
        os.unlink(twin)
        r = run("convert", os.path.join(inputs, "q.png"), "--out-dir", inputs, "--to", "png")
        expect("a file converted over itself", r.returncode == 0, r.stderr)

        # The recipe of docs/bmpx.md, as written, with this machine as its only host.
        with open(os.path.join(SOURCE, "docs", "bmpx.md")) as f:
            readme = f.read()
        block = re.search(r"<!-- parallel recipe -->\n```sh\n(.*?)```", readme, re.S)
        expect("docs/bmpx.md has the recipe", block is not None)
        if block and shutil.which("parallel"):
            recipe = re.sub(r"^HOSTS=.*$", "HOSTS=:", block.group(1), flags=re.M)
            expect("recipe names its hosts", recipe != block.group(1), recipe)
            work = os.path.join(d, "recipe")
            shutil.copytree(inputs, os.path.join(work, "photos"))
            os.unlink(os.path.join(work, "photos", "bad.bmp"))
            env = dict(os.environ, PATH=os.path.dirname(BMPX) + os.pathsep + os.environ["PATH"],
                       HOME=work)
            r = subprocess.run(["bash", "-e", "-c", recipe], cwd=work, env=env,
                               capture_output=True, text=True, timeout=120)
            expect("recipe runs", r.returncode == 0, r.stderr)
            made = os.path.join(work, "out")
            bmps = [p for p in good if p.endswith(".bmp")]
            expect("recipe converts", os.path.isdir(made) and
                   entries(made) == sorted(stem(p) + ".png" for p in bmps),
                   entries(made) if os.path.isdir(made) else r.stderr)
            for path in bmps:
                target = os.path.join(made, stem(path) + ".png")
                expect("recipe pixels " + stem(path),
                       os.path.exists(target) and pixels(target) == pixels(path))
        elif block:
            expect("GNU parallel is installed (package parallel)", False)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
