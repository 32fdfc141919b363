"""info, check and trace read standard input for "-", as convert does: from a
pipe (copied once, so every "-" of a command is the same file) and from a
file redirected into it, shown as "-"; a cut, empty or closed standard input
is one sentence.

usage: standard_input_test.py BMPX
"""

import json
import os
import subprocess
import tempfile

from cli_support import BMPX, expect, finish, one_sentence, run, write_bmp24


def main():
    with tempfile.TemporaryDirectory() as tmp:
        bmp = os.path.join(tmp, "a.bmp")
        write_bmp24(bmp, 9, 5)
        data = open(bmp, "rb").read()
        by_path = json.loads(run("info", bmp, "--json").stdout)
        for how in ("pipe", "file"):
            def fed(*args):
                if how == "pipe":
                    return run(*args, input_bytes=data)
                with open(bmp, "rb") as source:
                    return run(*args, stdin=source)

            r = fed("info", "-", "--json")
            got = json.loads(r.stdout) if r.returncode == 0 else {}
            expect("info - from a " + how, got.get("file") == "-" and
                   {**got, "file": bmp} == by_path, repr((r.returncode, r.stderr, got)))
            r = fed("check", "-", bmp, "-")
            expect("check - - from a " + how, r.returncode == 0 and not r.stderr, r.stderr)
            traced, direct = fed("trace", "-"), run("trace", bmp)
            # Alike but for the name of the storage opened.
            strip = lambda text: [l for l in text.decode().split("\n") if "storage=" not in l]
            expect("trace - from a " + how, traced.returncode == 0 and
                   strip(traced.stdout) == strip(direct.stdout), traced.stderr)

        one_sentence("a cut file from a pipe", run("check", "-", input_bytes=data[:-7]), 1,
                     "bmpx: -: the file ends inside the pixel data.")
        one_sentence("an empty pipe", run("info", "-", input_bytes=b""), 1, "bmpx: -: it is empty.")
        r = subprocess.run([BMPX, "check", "-"], stderr=subprocess.PIPE,
                           preexec_fn=lambda: os.close(0))
        expect("a closed standard input", r.returncode == 2 and
               b"standard input (-) is closed." in r.stderr, repr(r.stderr))
    finish()


if __name__ == "__main__":
    main()
