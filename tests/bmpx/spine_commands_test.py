"""bmpx classes, register, --version and --help as a user runs them, and the
exit codes of wrong usage.

usage: spine_commands_test.py BMPX
"""

import subprocess
import sys
from cli_support import expect, failures

BMPX = sys.argv[1]
CODEC = "{4AE4EEEE-703F-11CF-A1BA-00AA0060CAA5}"
RECEPTOR = "{BCC00E6A-B303-11CF-9432-080007160DC3}"


def run(*args):
    return subprocess.run([BMPX, *args], capture_output=True, text=True)


def main():
    # classes: the class-factory entry, then the five interfaces in table order.
    r = run("classes")
    expect("classes", r.returncode == 0 and r.stderr == "", r.stderr)
    rows = [line.split() for line in r.stdout.strip().split("\n")[1:]]
    expected = [
        ("{00000001-0000-0000-C000-000000000046}", "1"),
        ("{0FA45856-33C1-11CF-B96E-080007160DC3}", "2"),
        ("{B8B0D2C4-7356-11CF-895C-080007160DC3}", "2"),
        (RECEPTOR, "2"),
        ("{573C95EA-8C6B-11CF-8B95-080007160DC3}", "2"),
        ("{AC3E7803-0002-8FE5-0000-080007160DC3}", "2"),
    ]
    expect("classes rows", [(row[2], row[3]) for row in rows] == expected, r.stdout)
    expect("classes ids and versions",
           all(row[0] == CODEC and row[1] == "8.5.1.192" for row in rows), r.stdout)

    # register: three entries, then their keys with type and value, in order.
    r = run("register")
    expect("register", r.returncode == 0 and r.stderr == "", r.stderr)
    lines = [line.split(None, 2) for line in r.stdout.strip().split("\n")]
    entries = [line for line in lines if line[0] == "entry"]
    keys = [(line[0], line[1], line[2]) for line in lines if line[0] != "entry"]
    expect("register entries", [e[2].split("(")[-1] for e in entries] ==
           ["IZefAgent)", "IZefWriter)", "IZefReader)"], r.stdout)
    expect("register keys", keys == [
        ("Name", "string", '"JavaTranslatorForBMP"'),
        ("FileExts", "string", '"*.nuu"'),
        ("FileTypes", "string", '"YACH"'),
        ("FileCreator", "string", '"????"'),
        ("MacScrapTypes", "string", '" UCK"'),
        ("Format", "string", '"kZefCfFormat_TranslateBMP"'),
        ("ProvidedReceptors", "id", RECEPTOR),
        ("HasUI", "bool", "true"),
        ("UnderstoodReceptors", "id", RECEPTOR),
        ("HasUI", "bool", "false"),
        ("Hidden", "bool", "true"),
    ], r.stdout)

    r = run("--version")
    expect("--version", r.returncode == 0 and "class version 8.5.1.192" in r.stdout, r.stdout)
    r = run("--help")
    expect("--help", r.returncode == 0 and "usage: bmpx" in r.stdout, r.stdout)
    for command in ("classes", "register", "convert", "info", "check", "options", "demo"):
        expect("--help lists " + command, "\n  " + command in r.stdout, r.stdout)

    # A module that cannot be loaded is one sentence and exit 1.
    r = run("--module", "/nonexistent/libbmptranslator.so", "classes")
    expect("missing module", r.returncode == 1 and r.stderr.count("\n") == 1 and
           r.stderr.startswith("bmpx: "), r.stderr)

    # Wrong usage: one sentence and exit 2.
    for args in ([], ["frobnicate"], ["classes", "extra"], ["register", "--json"],
                 ["--module"]):
        r = run(*args)
        expect("usage %s" % args, r.returncode == 2 and r.stderr.startswith("bmpx: "),
               "exit %d %r" % (r.returncode, r.stderr))

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
