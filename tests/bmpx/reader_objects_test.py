"""bmpx's readers of JPEG, TIFF, WebP and GIF are shared objects of its own,
loaded when a file of their kind comes: bmpx itself starts without their
libraries (nor libimagequant's), and a copy of bmpx whose reader is missing
or broken refuses such a file in one sentence while BMP, PNG and PNM
conversions go on."""

import io
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from cli_support import BMPX, expect, finish, one_sentence, run, write_png

KINDS = [  # kind, Pillow's format, reader object
    ("JPEG", "JPEG", "bmpx-jpeg.so"),
    ("TIFF", "TIFF", "bmpx-tiff.so"),
    ("WebP", "WEBP", "bmpx-webp.so"),
    ("GIF", "GIF", "bmpx-gif.so"),
]
STARTUP_FREE = ["libjpeg", "libtiff", "libwebp", "libgif", "libimagequant", "libgomp"]


def needed(path):
    out = subprocess.run(["objdump", "-p", path], capture_output=True, text=True, check=True)
    return [l.split()[1] for l in out.stdout.splitlines() if l.strip().startswith("NEEDED")]


def main():
    module = os.path.join(os.path.dirname(BMPX), "libbmptranslator.so")
    libs = needed(BMPX)
    for lib in STARTUP_FREE:
        expect("bmpx needs " + lib, not any(n.startswith(lib) for n in libs), libs)
    with tempfile.TemporaryDirectory() as tmp:
        lone = os.path.join(tmp, "lone")
        os.mkdir(lone)
        shutil.copy2(BMPX, lone)
        copy = os.path.join(lone, "bmpx")
        image = Image.new("RGB", (19, 7), (40, 90, 160))
        write_png(os.path.join(tmp, "in.png"), 19, 7)
        for kind, form, obj in KINDS:
            path = os.path.join(tmp, "in." + obj)
            image.save(path, form)
            # The build's bmpx finds its reader beside it.
            r = run("convert", path, os.path.join(tmp, kind + ".bmp"))
            expect(kind + " converts", r.returncode == 0, r.stderr)
            for case, plant in (("missing", None), ("broken", b"not an object\n")):
                placed = os.path.join(lone, obj)
                if plant:
                    with open(placed, "wb") as f:
                        f.write(plant)
                target = os.path.join(tmp, "out.bmp")
                r = subprocess.run([copy, "--module", module, "convert", path, target],
                                   capture_output=True, text=True)
                words = ["it is a %s file, and bmpx cannot read those" % kind, obj,
                         "is missing" if case == "missing" else "cannot be loaded"]
                one_sentence("%s %s" % (kind, case), r, 1, *words)
                expect(kind + " " + case, not os.path.exists(target), "out.bmp was left")
                if plant:
                    os.remove(placed)
        # Without any reader object, the kinds bmpx reads itself still convert.
        r = subprocess.run([copy, "--module", module, "convert", os.path.join(tmp, "in.png"),
                            os.path.join(tmp, "png.bmp")], capture_output=True, text=True)
        expect("png without readers", r.returncode == 0, r.stderr)
        expect("png without readers", Image.open(os.path.join(tmp, "png.bmp")).size == (19, 7))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
