"""bmpx's import commands as a user runs them: convert from BMP, info, check;
their exit codes, their one-sentence errors naming the file and the reason,
the pixel limit, and outputs that never leave a half-written file behind.

usage: import_commands_test.py BMPX
"""

import itertools
import json
import os
import struct
import subprocess
import sys
import tempfile

# The helpers are imported without leaving compiled copies beside the sources.
sys.dont_write_bytecode = True
import import_bmp_writer as w  # noqa: E402
from cli_support import expect, failures  # noqa: E402

BMPX = sys.argv[1]


def run(*args):
    return subprocess.run([BMPX, *args], capture_output=True, text=True)


def largest_child_kib(*command):
    """Runs the command from a fresh child, so that the peak resident size
    measured is the command's own; the completed process gets peak_kib."""
    probe = ("import resource, subprocess, sys\n"
             "r = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
             "sys.stdout.write(r.stdout)\n"
             "sys.stderr.write(r.stderr)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
             "sys.exit(r.returncode)\n")
    r = subprocess.run([sys.executable, "-c", probe, *command], capture_output=True, text=True)
    lines = r.stderr.split("\n")
    peak = lines.pop(-2) if len(lines) >= 2 else "0"
    r.stderr = "\n".join(lines)
    r.peak_kib = int(peak)
    return r


def one_sentence(name, result, *words):
    """A failure: exit 1, one line on standard error that holds every word."""
    lines = result.stderr.strip().split("\n")
    expect(name, result.returncode == 1, "exit %d" % result.returncode)
    expect(name, len(lines) == 1 and lines[0].startswith("bmpx: "), repr(result.stderr))
    for word in words:
        expect(name, word in result.stderr, "%r lacks %r" % (result.stderr, word))


def main():
    with tempfile.TemporaryDirectory() as d:
        def path(name):
            return os.path.join(d, name)

        def write(name, data):
            with open(path(name), "wb") as f:
                f.write(data)
            return path(name)

        good, _ = w.bmp24([[(1, 2, 3), (4, 5, 6)], [(7, 8, 9), (10, 11, 12)]])
        good_bmp = write("good.bmp", good)
        truncated = write("short.bmp", good[:-5])
        v5 = write("v5.bmp", b"BM" + struct.pack("<IHHI", 200, 0, 0, 138) +
                   struct.pack("<I", 124) + b"\0" * 120 + b"\0" * 16)
        text = write("text.bmp", b"hello, world\n")
        # A tiny file claiming 20000 x 20000 pixels.
        huge = write("huge.bmp", w.file_header(70, 54) + w.info_header(20000, 20000, 24) + b"\0" * 16)
        rle_cut = write("rle.bmp", w.rle_bmp(8, 4, 3, bytes([2, 1, 0, 0]), [(0, 0, 0), (9, 9, 9)]))

        # A 100-byte file claiming 16384 x 16384 at 32 bits is refused from
        # its header even without a pixel limit, holding no image in memory.
        cut_huge = write("cut_huge.bmp", (w.file_header(100, 54) +
                                          w.info_header(16384, 16384, 32) + b"\0" * 46)[:100])
        for target in ("cut.png", "cut.bmp", "cut.pam"):
            r = largest_child_kib(BMPX, "convert", cut_huge, path(target), "--max-pixels", "0")
            one_sentence("convert a cut-short huge file to " + target, r,
                         "cut_huge.bmp", "the file ends inside the pixel data")
            expect("convert a cut-short huge file to " + target + " allocates little",
                   r.peak_kib < 256 * 1024, "%d KiB" % r.peak_kib)
            expect("convert a cut-short huge file writes no " + target,
                   not os.path.exists(path(target)))

        # info and check judge the file's length as convert does: small files
        # that claim huge images are refused before any image memory.
        # (a version-5 header alone takes 138 bytes)
        v5_huge = (w.file_header(160, 138) + struct.pack("<I", 124) +
                   w.info_header(1 << 28, 1, 24)[4:] + b"\0" * 84 + b"\0" * 22)
        claims = [
            ("16384 x 16384 at 24 bits", (w.file_header(118, 54) +
                                          w.info_header(16384, 16384, 24) + b"\0" * 64)[:118]),
            ("2^28 x 1 at 16 bits", (w.file_header(118, 54) +
                                     w.info_header(1 << 28, 1, 16) + b"\0" * 64)[:118]),
            ("version 5, 2^28 x 1", v5_huge),
        ]
        for name, data in claims:
            claim = write("claim.bmp", data)
            for command in ("info", "check"):
                r = largest_child_kib(BMPX, command, claim)
                one_sentence(command + " of a file claiming " + name, r, "claim.bmp",
                             "the file ends inside the pixel data")
                expect(command + " of a file claiming " + name + " allocates little",
                       r.peak_kib < 64 * 1024, "%d KiB" % r.peak_kib)

        # convert: a good file, to each output kind.
        for ext in (".png", ".pam", ".ppm"):
            r = run("convert", good_bmp, path("out" + ext))
            expect("convert to " + ext, r.returncode == 0 and r.stderr == "", r.stderr)
            expect("convert to " + ext + " writes it", os.path.getsize(path("out" + ext)) > 0)

        # Failures name the file and the reason, and leave the target as it was.
        # (name, file, words of the sentence, bmpx's global options)
        cases = [
            ("truncated", truncated, ["short.bmp", "the file ends inside the pixel data"], []),
            ("version 5", v5, ["v5.bmp", "BMP version-5 header (124 bytes) is not supported"],
             ["--strict"]),
            ("version 5 adapted", v5, ["v5.bmp", "0 bits per pixel are not supported"], []),
            ("not a BMP", text, ["text.bmp", "not a"], []),
            ("huge", huge, ["huge.bmp", "20,000 x 20,000", "--max-pixels"], []),
            ("RLE cut", rle_cut, ["rle.bmp", "the run-length data end before the last row"], []),
            ("missing", path("none.bmp"), ["none.bmp"], []),
        ]
        # The same reason whichever output the file was meant for.
        for (name, source, words, options), kept in itertools.product(cases,
                                                                    ("kept.png", "kept.bmp")):
            target = write(kept, b"old contents")
            r = run(*options, "convert", source, target)
            one_sentence("convert " + name + " to " + kept, r, *words)
            with open(target, "rb") as f:
                expect("convert " + name + " keeps the target", f.read() == b"old contents")
            left = [n for n in os.listdir(d) if n.startswith(".kept")]
            expect("convert " + name + " leaves no temporary file", not left, left)

        # Standard input: a BMP from a pipe converts as the file does; a tiny
        # piped file claiming a huge image is refused from its header.
        with open(good_bmp, "rb") as f:
            piped = subprocess.run([BMPX, "convert", "-", path("piped.pam")], stdin=f,
                                   capture_output=True)
        expect("convert from a pipe", piped.returncode == 0, piped.stderr)
        run("convert", good_bmp, path("direct.pam"))
        with open(path("piped.pam"), "rb") as a, open(path("direct.pam"), "rb") as b:
            expect("a pipe gives the same image", a.read() == b.read())
        with open(huge, "rb") as f:
            piped = subprocess.run([BMPX, "convert", "-", path("huge.pam")], stdin=f,
                                   capture_output=True, text=True)
        one_sentence("huge from a pipe", piped, "20,000 x 20,000", "--max-pixels")

        # The pixel limit: raised or switched off, the file's own fault shows.
        for limit in ("0", "400000000"):
            r = run("convert", huge, path("huge.png"), "--max-pixels", limit)
            one_sentence("limit " + limit, r, "the file ends inside the pixel data")
        r = run("convert", good_bmp, path("small.png"), "--max-pixels", "3")
        one_sentence("limit below the image", r, "2 x 2", "limit of 3")
        r = run("check", good_bmp, "--max-pixels", "4")
        expect("limit at the image", r.returncode == 0, r.stderr)

        # Wrong usage: exit 2.
        for args in (["convert", good_bmp], ["convert", good_bmp, path("x.gif")],
                     ["convert", good_bmp, path("x.png"), "--max-pixels", "many"],
                     ["convert", good_bmp, path("x.png"), "--depth", "8"], ["info"], ["check"],
                     ["info", good_bmp, "--colour"]):
            r = run(*args)
            expect("usage %s" % args[1:], r.returncode == 2, "exit %d %s" % (r.returncode, r.stderr))

        # info: the header in words, and the decode.
        r = run("info", good_bmp)
        expect("info", r.returncode == 0, r.stderr)
        for word in ("width             2", "bits per pixel    24", "bottom-up", "decode            ok",
                     "72 x 72 dpi"):
            expect("info shows " + word, word in r.stdout, r.stdout)
        r = run("info", good_bmp, "--json")
        info = json.loads(r.stdout)
        expect("info --json", info["decode"] == "ok" and info["reason"] is None and
               info["width"] == 2 and info["height"] == 2 and info["bitsPerPixel"] == 24 and
               info["rowOrder"] == "bottom-up" and info["compression"] == 0 and
               info["dpi"] == [72, 72] and info["masks"] is None, info)
        r = run("info", truncated, "--json")
        info = json.loads(r.stdout)
        expect("info --json of a bad file", r.returncode == 1 and
               info["decode"] == "not decoded" and
               info["reason"] == "the file ends inside the pixel data", info)
        one_sentence("info of a bad file", r, "short.bmp", "the file ends inside the pixel data")
        r = run("info", v5, "--json")
        info = json.loads(r.stdout)
        expect("info of a version-5 file", info["headerSize"] == 124 and info["width"] == 0, info)
        r = run("info", huge, "--json")
        info = json.loads(r.stdout)
        expect("info above the limit", info["decode"] == "not decoded" and
               "--max-pixels" in info["reason"] and info["width"] == 20000, info)

        # check: silent for good files, a line for each bad one.
        r = run("check", good_bmp, good_bmp)
        expect("check good", r.returncode == 0 and r.stdout == "" and r.stderr == "", r.stderr)
        r = run("check", good_bmp, truncated, text, good_bmp, v5)
        lines = r.stderr.strip().split("\n")
        expect("check mixed", r.returncode == 1 and r.stdout == "" and len(lines) == 3, r.stderr)
        expect("check names each", all(n in r.stderr for n in ("short.bmp", "text.bmp", "v5.bmp")))

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
