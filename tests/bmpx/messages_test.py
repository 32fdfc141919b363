"""bmpx's sentences: standard output that cannot be written (/dev/full) is a
failure that names its cause; a JSON file name that is not UTF-8 stays valid
JSON with the name's bytes beside it; warnings and failures name no result
code of the module."""

import json
import os
import resource
import signal
import subprocess
import sys
import tempfile

from PIL import Image

from cli_support import BMPX, expect, finish, run, write_bmp24, write_png


def main():
    with tempfile.TemporaryDirectory() as tmp:
        bmp = os.path.join(tmp, "a.bmp")
        write_bmp24(bmp, 9, 5)
        png = os.path.join(tmp, "a.png")
        write_png(png, 9, 5)
        # Every command that prints to standard output, into a full device.
        full = [
            ("info", ["info", bmp]),
            ("info --json", ["info", bmp, "--json"]),
            ("trace", ["trace", bmp]),
            ("--help", ["--help"]),
            ("convert --to bmp", ["convert", png, "-", "--to", "bmp"]),
            ("convert --to png", ["convert", bmp, "-", "--to", "png"]),
            ("convert --to ppm", ["convert", bmp, "-", "--to", "ppm"]),
        ]
        for name, args in full:
            with open("/dev/full", "wb") as sink:
                r = subprocess.run([BMPX, *args], stdout=sink, stderr=subprocess.PIPE)
            err = r.stderr.decode("utf-8", "replace")
            expect(name + " to /dev/full", r.returncode == 1, "exit %d %r" % (r.returncode, err))
            expect(name + " to /dev/full", "No space left on device" in err, err)
            expect(name + " to /dev/full", "kErr" not in err, err)

        # A standard stream closed before bmpx started: "-" on that side is
        # refused, and no file opened later takes its place (the input was
        # once written over); text for a closed output still fails.
        closed = [
            ("convert to closed -", ["convert", bmp, "-", "--to", "ppm"], 1, 2, "is closed"),
            ("convert from closed -", ["convert", "-", os.path.join(tmp, "c.bmp")], 0, 2,
             "is closed"),
            ("info to closed output", ["info", bmp], 1, 1, "Bad file descriptor"),
        ]
        before = open(bmp, "rb").read()
        for name, args, fd, status, words in closed:
            r = subprocess.run([BMPX, *args], stderr=subprocess.PIPE,
                               preexec_fn=lambda fd=fd: os.close(fd))
            err = r.stderr.decode("utf-8", "replace")
            expect(name, r.returncode == status and words in err, "exit %d %r" % (r.returncode, err))
        expect("input untouched by a closed output", open(bmp, "rb").read() == before)

        # A write the system refuses into a regular file names its cause on
        # every output, BMP included (here a file size limit: "File too large").
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        # Noise, so that every output passes the limit.
        big = os.path.join(tmp, "big.png")
        Image.effect_noise((200, 150), 60).convert("RGB").save(big)
        for kind, extra in (("bmp", []), ("bmp", ["--depth", "8rle"]), ("png", []), ("ppm", []),
                            ("pgm", [])):
            target = os.path.join(tmp, "limited." + kind)
            r = subprocess.run([BMPX, "convert", big, target, *extra],
                               capture_output=True, preexec_fn=limited)
            err = r.stderr.decode("utf-8", "replace")
            label = "%s %s over the size limit" % (kind, " ".join(extra))
            expect(label, r.returncode == 1 and "File too large" in err and "kErr" not in err and
                   "invalid" not in err, err)
            expect(label, not os.path.exists(target), "left behind")

        # A name with a byte that is not UTF-8: valid JSON, U+FFFD in "file"
        # and the bytes in "file_hex"; a UTF-8 name has no "file_hex".
        odd = os.path.join(tmp.encode(), b"n\xffa.bmp")
        with open(bmp, "rb") as f, open(odd, "wb") as g:
            g.write(f.read())
        for path, hexed in ((odd, True), (bmp.encode(), False)):
            r = subprocess.run([BMPX, "info", path, "--json"], capture_output=True)
            try:
                entry = json.loads(r.stdout.decode("utf-8"))
            except ValueError as e:
                expect("json name", False, "%r: %s" % (r.stdout[:80], e))
                continue
            expect("json name", entry["file"] == path.decode("utf-8", "replace"), entry["file"])
            expect("json name", ("file_hex" in entry) == hexed and
                   (not hexed or bytes.fromhex(entry["file_hex"]) == path), entry)

        # A warning reads as a sentence, naming the depth by its bits.
        rgba = os.path.join(tmp, "rgba.png")
        Image.new("RGBA", (4, 3), (10, 20, 30, 40)).save(rgba)
        r = run("convert", rgba, os.path.join(tmp, "o.bmp"), "--depth", "8rle")
        expect("alpha warning", r.returncode == 0 and
               "the alpha channel is dropped, since a BMP file of 8 bits a pixel has none" in
               r.stderr, r.stderr)
        # Failures of the module's reading say why in words.
        damaged = os.path.join(tmp, "damaged.bmp")
        with open(bmp, "rb") as f:
            data = bytearray(f.read())
        data[30:34] = b"\x07\0\0\0"  # a compression no reader knows
        with open(damaged, "wb") as f:
            f.write(data)
        for args in (["convert", damaged, os.path.join(tmp, "d.png")], ["check", damaged],
                     ["info", damaged], ["view", damaged, "--width", "8"]):
            r = run(*args)
            expect(" ".join(args[:1]) + " damaged", r.returncode == 1 and "kErr" not in r.stderr
                   and "0x" not in r.stderr and "compression 7 is not supported." in r.stderr,
                   r.stderr)
        # Inputs with no byte to tell a kind by say why, not which kinds they are not.
        empty = os.path.join(tmp, "empty.png")
        open(empty, "wb").close()
        folder = os.path.join(tmp, "folder.png")
        os.mkdir(folder)
        nothing = [
            ("an empty file", ["convert", empty, os.path.join(tmp, "e.bmp")], None,
             "cannot read %s: it is empty." % empty),
            ("empty standard input", ["convert", "-", os.path.join(tmp, "e.bmp")], b"",
             "cannot read -: it is empty."),
            ("a directory", ["convert", folder, os.path.join(tmp, "e.bmp")], None,
             "cannot read %s: it is a folder." % folder),
            ("a directory to view", ["view", folder, "--width", "8"], None,
             "cannot read %s: it is a folder." % folder),
        ]
        for name, args, given, sentence in nothing:
            r = run(*args, input_bytes=given)
            expect(name, r.returncode == 1 and r.stderr == "bmpx: " + sentence + "\n", r.stderr)
        expect("nothing written from nothing", not os.path.exists(os.path.join(tmp, "e.bmp")))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
