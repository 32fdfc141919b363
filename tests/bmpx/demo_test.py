"""bmpx demo as `make demo` runs it: two images at all five depths, each BMP
read back by Pillow, an independent decoder, and compared with the PNG that
bmpx saved beside it of what the module read back; the table and the words
after it.

usage: demo_test.py BMPX
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops
from cli_support import expect, failures

BMPX = sys.argv[1]


def depths():
    """Every depth bmpx writes, as `bmpx convert --help` lists --depth's values."""
    help_text = subprocess.run([BMPX, "convert", "--help"], capture_output=True, text=True).stdout
    return re.search(r"\n  --depth (\S+)", help_text).group(1).split("|")


def largest_difference(a, b):
    return max(high for _, high in ImageChops.difference(a, b).getextrema())


def main():
    folder = tempfile.mkdtemp(prefix="bmpx_demo_")
    try:
        r = subprocess.run([BMPX, "demo", folder + "/out"], capture_output=True, text=True)
        expect("exit", r.returncode == 0 and r.stderr == "", r.stderr)
        rows = {}
        for line in r.stdout.split("\n"):
            m = re.match(r"  (photo|graphic) +(\S+) +(\S+\.bmp) +(\d+) +(\d+) ms +(\d+) ms +(.*)$",
                         line)
            if m:
                rows[(m.group(1), m.group(2))] = (int(m.group(4)), m.group(7))
        every = depths()
        expect("table rows", len(rows) == 2 * len(every) and len(every) >= 5, r.stdout)
        for image in ("photo", "graphic"):
            for depth in every:
                stem = "%s/out/%s_%s" % (folder, image, depth)
                bmp = Image.open(stem + ".bmp")
                png = Image.open(stem + ".png")
                expect("%s %s size" % (image, depth),
                       bmp.format == "BMP" and bmp.size == (1024, 768) == png.size)
                # Pillow and the module widen 5-bit samples to 8 bits with different
                # rounding: within one at 16 bits, equal otherwise.
                expect("%s %s read back alike" % (image, depth),
                       largest_difference(bmp.convert("RGB"), png.convert("RGB")) <=
                       (1 if depth == "16" else 0))
                size, closeness = rows.get((image, depth), (0, ""))
                expect("%s %s bytes" % (image, depth),
                       size == len(open(stem + ".bmp", "rb").read()), size)
                exact = depth in ("24", "32") or (image == "graphic" and depth in ("8", "8rle"))
                if exact:
                    expect("%s %s exact" % (image, depth), closeness == "exact", closeness)
                else:
                    m = re.match(r"PSNR (\d+\.\d) dB", closeness)
                    expect("%s %s PSNR" % (image, depth), m and float(m.group(1)) > 35, closeness)
        # Run-length coding grows on the grainy photograph and wins on the graphic.
        expect("photo rle grows", rows[("photo", "8rle")][0] > rows[("photo", "8")][0])
        expect("graphic rle wins", rows[("graphic", "8rle")][0] * 10 < rows[("graphic", "8")][0])
        expect("the words", "larger than plain 8-bit" in r.stdout, r.stdout)
        expect("next commands", ("Next, try:\n  %s " % BMPX) in r.stdout, r.stdout)
        # As `make demo` runs it, from the folder above the build: the next
        # commands work as printed there, naming bmpx as it was started.
        started = "./" + os.path.relpath(BMPX, folder)
        r = subprocess.run([started, "demo", "out2"], capture_output=True, text=True, cwd=folder)
        lines = r.stdout.split("Next, try:\n")[-1].splitlines()
        commands = [l.split(" # ")[0].strip() for l in lines if l.startswith("  ")]
        expect("next commands named", len(commands) == 5 and
               all(c.startswith(started + " ") for c in commands), commands)
        for command in commands:
            if "YOURS" in command:
                continue
            done = subprocess.run(command, shell=True, cwd=folder, capture_output=True, text=True)
            expect("next: " + command, done.returncode == 0, done.stderr)
    finally:
        shutil.rmtree(folder)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
