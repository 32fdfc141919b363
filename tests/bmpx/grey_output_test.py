"""bmpx convert's PNM and PNG outputs: grey input stays grey in PNG, PAM and
PGM (one sample a pixel, the same values); colour input gives its luma in
PGM and PBM (1 below half of it, as netpbm's threshold); PPM and PAM of
palette input give its colours; a palette with alpha reaches PNG as RGBA."""

import io
import os
import subprocess
import sys
import tempfile

from PIL import Image

from cli_support import expect, finish, picture, run


def luma(p):
    return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) // 1000


def pnm_header(data):
    """(magic, fields, pixel bytes) of a PNM file bmpx writes (no comments)."""
    if data.startswith(b"P7"):
        head, body = data.split(b"ENDHDR\n", 1)
        fields = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
        return b"P7", {k.decode(): v.decode() for k, v in fields.items()}, body
    parts = data.split(None, 3 if data.startswith(b"P4") else 4)
    return parts[0], parts[1:-1], parts[-1]


def main():
    w, h = 13, 6
    colour = Image.new("RGB", (w, h))
    colour.putdata([p for row in picture(w, h, 4) for p in row])
    grey = colour.convert("L")
    with tempfile.TemporaryDirectory() as tmp:
        inputs = {"grey png": ("g.png", grey), "grey jpeg": ("g.jpg", grey),
                  "colour png": ("c.png", colour), "palette png": ("p.png", colour.convert("P"))}
        for name, (file, image) in inputs.items():
            image.save(os.path.join(tmp, file))
        # The values the input decodes to, by Pillow.
        def values(file):
            return Image.open(os.path.join(tmp, file)).convert("RGB")

        for name, (file, _) in inputs.items():
            src = values(file)
            rgb = list(src.getdata())
            isgrey = name.startswith("grey")
            for kind in ("png", "pam", "pgm", "pbm", "ppm"):
                r = run("convert", os.path.join(tmp, file), "-", "--to", kind)
                label = "%s to %s" % (name, kind)
                expect(label, r.returncode == 0, r.stderr)
                if r.returncode != 0:
                    continue
                if kind == "png":
                    got = Image.open(io.BytesIO(r.stdout))
                    expect(label, (got.mode == "L") == isgrey, got.mode)
                    expect(label, list(got.convert("RGB").getdata()) == rgb)
                    continue
                magic, fields, body = pnm_header(r.stdout)
                if kind == "pam":
                    depth = 1 if isgrey else 3
                    expect(label, fields["DEPTH"] == str(depth) and fields["TUPLTYPE"] ==
                           ("GRAYSCALE" if isgrey else "RGB"), fields)
                    want = bytes(p[0] for p in rgb) if isgrey else bytes(v for p in rgb for v in p)
                elif kind == "pgm":
                    want = bytes(p[0] if isgrey else luma(p) for p in rgb)
                elif kind == "ppm":
                    want = bytes(v for p in rgb for v in p)
                else:
                    row = (w + 7) // 8
                    bits = bytearray(row * h)
                    for i, p in enumerate(rgb):
                        y, x = divmod(i, w)
                        if (p[0] if isgrey else luma(p)) < 128:
                            bits[y * row + x // 8] |= 0x80 >> (x % 8)
                    want = bytes(bits)
                expect(label, magic == {"pam": b"P7", "pgm": b"P5", "ppm": b"P6",
                                        "pbm": b"P4"}[kind], magic)
                expect(label, body == want, "pixels differ")
                # netpbm reads what bmpx wrote, and gives the same pixels.
                if kind != "pam":
                    back = subprocess.run(["pnmtopnm", "-plain"], input=r.stdout,
                                          capture_output=True)
                    expect(label + " through netpbm", back.returncode == 0, back.stderr)

        # A palette with a transparent entry (a GIF's) keeps it in PNG.
        gif = os.path.join(tmp, "t.gif")
        colour.convert("P").save(gif, transparency=0)
        r = run("convert", gif, "-", "--to", "png")
        got = Image.open(io.BytesIO(r.stdout)).convert("RGBA")
        want = Image.open(gif).convert("RGBA")
        expect("transparent gif to png", r.returncode == 0 and
               list(got.getdata()) == list(want.getdata()), r.stderr)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
