"""bmpx info on several files: one line each (name, size, kind, size in
pixels, depth, compression, header kind, verdict), in the order given;
--long, or a single file, gives the whole block; --json is an array."""

import json
import os
import sys
import tempfile

from cli_support import expect, finish, run, write_bmp24


def main():
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for i, (w, h) in enumerate(((9, 5), (3, 12), (20, 1))):
            names.append(os.path.join(tmp, "p%d.bmp" % i))
            write_bmp24(names[-1], w, h, seed=i)
        rle = os.path.join(tmp, "r.bmp")
        r = run("convert", names[0], rle, "--depth", "8rle")
        expect("rle made", r.returncode == 0, r.stderr)
        text = os.path.join(tmp, "t.bmp")
        with open(text, "w") as f:
            f.write("not a picture\n")
        # Files whose header fields are not all there: no zeros may stand in for them.
        with open(names[0], "rb") as f:
            good = f.read()
        cut = os.path.join(tmp, "cut.bmp")
        with open(cut, "wb") as f:
            f.write(good[:20])
        odd = os.path.join(tmp, "odd.bmp")
        with open(odd, "wb") as f:
            f.write(good[:14] + (7).to_bytes(4, "little") + good[18:])
        # A height of -2^31 has no row count: it is shown as stored, not as 0 rows.
        tall = os.path.join(tmp, "tall.bmp")
        with open(tall, "wb") as f:
            f.write(good[:22] + (-2 ** 31).to_bytes(4, "little", signed=True) + good[26:])
        files = names + [rle, text, cut, odd, tall]
        r = run("info", *files)
        lines = r.stdout.decode().splitlines()
        expect("one line each", len(lines) == len(files), lines)
        expect("exit 1 for the text", r.returncode == 1, r.returncode)
        want = [(names[0], "9 x 5  24 bits  compression none  40-byte", "ok"),
                (names[1], "3 x 12  24 bits", "ok"), (names[2], "20 x 1  24 bits", "ok"),
                (rle, "9 x 5  8 bits  compression RLE8", "ok"),
                (text, "not BMP", "not decoded: not a BMP file"),
                (cut, "bytes  BMP  not decoded", "the file ends inside the BMP header"),
                (odd, "bytes  BMP  not decoded", "a BMP header of 7 bytes is not supported"),
                (tall, "9 x -2147483648  24 bits", "not decoded: the height is out of range")]
        for line, (name, fields, verdict) in zip(lines, want):
            expect("line " + name, line.startswith(name + "  ") and
                   "%d bytes" % os.path.getsize(name) in line and fields in line and
                   line.endswith(verdict), line)
        # The block, as for one file.
        one = run("info", names[0]).stdout.decode()
        expect("one file is a block", one.count("\n") > 10 and "width             9" in one, one)
        long = run("info", "--long", names[0], names[1]).stdout.decode()
        expect("--long gives blocks", long.count("width ") == 2 and
               long.startswith(one), long[:200])
        arr = json.loads(run("info", "--json", *names).stdout)
        expect("--json", [e["file"] for e in arr] == names and arr[0]["width"] == 9, arr)
        entry = json.loads(run("info", "--json", tall).stdout)
        expect("--json of a height of -2^31", entry["height"] == -2 ** 31, entry)
        for name, header in ((cut, "40 bytes (info header)"), (odd, "7 bytes (unknown header)")):
            block = run("info", name).stdout.decode()
            expect("block of " + name, "header            " + header in block and
                   "width" not in block and "palette" not in block, block)
            entry = json.loads(run("info", "--json", name).stdout)
            expect("--json of " + name, sorted(entry) == sorted(
                ["file", "fileSize", "signature", "dataOffset", "headerSize", "header", "decode",
                 "reason"]) and entry["decode"] == "not decoded", entry)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
