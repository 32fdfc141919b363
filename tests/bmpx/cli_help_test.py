"""bmpx help as a user meets it: bmpx --help lists every command and every
option; each COMMAND --help (and -h) prints usage, every option and an
example on standard output with exit 0, and does nothing else; the manual
page that the build writes beside bmpx names every command and option;
wrong usage is one sentence and exit 2.

usage: cli_help_test.py BMPX
"""

import os
import re
import subprocess
import sys
import tempfile

from cli_support import BMPX, expect, finish, listed_commands, one_sentence, run


def main():
    with tempfile.TemporaryDirectory() as d:
        top = run("--help", cwd=d)
        text = top.stdout.decode()
        expect("--help", top.returncode == 0 and top.stderr == "", top.stderr)
        commands = listed_commands(text)
        for option in ("--module", "--quiet", "--verbose"):
            expect("--help lists " + option, "\n  " + option in text, text)
        # Options that a command is known to take are listed under it.
        for command, option in (("convert", "--to"), ("convert", "--out-dir"), ("convert", "-j"),
                                ("convert", "--files-from"), ("convert", "--null"),
                                ("convert", "--ask"), ("convert", "--script"),
                                ("convert", "--max-pixels"), ("info", "--json"),
                                ("trace", "--json"), ("view", "--width"), ("options", "--owner")):
            expect("--help lists %s %s" % (command, option), option in commands.get(command, []),
                   commands.get(command))

        page = os.path.join(os.path.dirname(BMPX), "bmpx.1")
        with open(page) as f:
            man = f.read().replace("\\-", "-")
        # The page as man shows it, unhyphenated and unjustified, in one line.
        shown = subprocess.run(["groff", "-man", "-Tascii", "-rHY=0", "-dAD=l", "-P-cbu", page],
                               capture_output=True, text=True)
        expect("man page renders", shown.returncode == 0 and shown.stderr == "", shown.stderr)
        shown = " ".join(shown.stdout.split())
        for command, options in commands.items():
            for flag in ("--help", "-h"):
                r = run(command, flag, cwd=d)
                out = r.stdout.decode()
                name = "%s %s" % (command, flag)
                expect(name, r.returncode == 0 and r.stderr == "", "%d %r" % (r.returncode, r.stderr))
                expect(name + " usage", out.startswith("usage: bmpx " + command), out[:80])
                expect(name + " example", re.search(r"\nexample:\n  bmpx " + command, out), out)
                for option in options + ["--module", "--quiet"]:
                    expect("%s shows %s" % (name, option), "\n  " + option + " " in out, out)
            # The details of COMMAND --help, every line of them, on the page.
            details = out.split("\n\n")[2]
            if not details.startswith(("options:", "global options:")):
                expect("man page shows %s's details" % command, " ".join(details.split()) in shown,
                       details)
            expect("man page: " + command, re.search(r"\\fB%s\\fR" % command, man), command)
            for option in options:
                expect("man page: %s %s" % (command, option), option in man, option)
        # Asking for help does nothing else: demo made a folder named --help once.
        expect("help wrote nothing", os.listdir(d) == [], os.listdir(d))

        for args, words in (
            (["convert", "a.bmp", "b", "c", "d"], ["not 4 files", "--out-dir"]),
            (["convert", "a.bmp"], ["an input file and an output file"]),
            (["convert", "a.bmp", "-"], ["standard output", "--to"]),
            (["convert", "a.bmp", "x.png", "--to", "bmp"], ["ends in .png", "--to says bmp"]),
            (["convert", "a.bmp", "x.gif"], ["must end in"]),
            (["convert", "a.bmp", "b.bmp", "--out-dir", "o"], ["needs --to"]),
            (["convert", "a.bmp", "--out-dir", "o", "--to", "gif"], ["--to takes"]),
            (["convert", "a.bmp", "--out-dir", "o", "--to", "png", "-j", "0"], ["-j takes"]),
            (["convert", "--files-from", "list", "a", "b.png"], ["goes with --out-dir"]),
            (["convert", "a.bmp", "b.png", "--null"], ["--null goes with --files-from"]),
            (["convert", "a.bmp", "-", "--out-dir", "o", "--to", "png"], ["standard input"]),
            (["convert", "a.bmp", "b.png", "--json"], ["unknown option --json"]),
            (["convert", "a.bmp", "b.png", "--ask=yes"], ["takes no value"]),
            (["convert", "a.bmp", "b.png", "--depth", "8"], ["only to BMP"]),
            (["convert", "a.bmp", "--out-dir", "o", "--to", "bmp", "--ask"], ["--ask"]),
            (["info"], ["at least one file"]),
            (["trace"], ["one BMP file"]),
            (["view", "a.bmp"], ["terminal", "--width"]),
            (["view", "a.bmp", "--width", "0"], ["--width takes"]),
            (["frobnicate"], ["unknown command"]),
        ):
            r = run(*args, cwd=d)
            one_sentence("usage %s" % args, r, 2, *words)
        expect("wrong usage wrote nothing", os.listdir(d) == [], os.listdir(d))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
