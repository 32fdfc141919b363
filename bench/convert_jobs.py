#!/usr/bin/python3
"""Whole conversions, file to file, by bmpx and by the tools people use for
the same job, measured in the same run: Pillow (python3-pil), netpbm
(bmptopnm | pnmtopng, pngtopnm | ppmtobmp, bmptopnm, ppmtobmp), ImageMagick
(convert) and libvips (vips copy) where it is installed.

Every output is first read back with Pillow and must hold the source's
pixels. Then each job runs --repeat times per tool, the tools taking turns
after a round untimed; the table gives the median wall time, the peak
resident memory of the job (the largest of its processes, from GNU time), the
output's size against Pillow's, and the ratio of the fastest peer's time over
ours: above 1, bmpx is faster.

usage: convert_jobs.py BMPX [--size N]... [--jobs KIND,...] [--repeat R]
                       [--cores LIST] [--before BMPX] [--memory]
  --size N       the side of the image; given more than once, each in turn
  --jobs KINDS   some of bmp-png, png-bmp, bmp-bmp, bmp-ppm, ppm-bmp (default:
                 the first three)
  --cores LIST   run every command under taskset -c LIST (e.g. 0,1)
  --before BMPX  also time this other bmpx (an earlier build), as a row of its
                 own that is no peer, so before and after come from one run
  --memory       only bmpx, each kind of conversion of a 16384 x 16384 image,
                 its peak memory against the image's size
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = "/usr/bin/python3"  # Debian's, which has python3-pil


def make_photo(path, side, top_down=False):
    """A photograph-like 24-bit BMP: smooth gradients, a detailed region, mild noise."""
    script = r"""
import sys
from PIL import Image, ImageChops
side, path, top_down = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
detail = Image.effect_mandelbrot((side, side), (-2, -1.5, 1, 1.5), 60).convert("L")
noise = Image.effect_noise((side, side), 6)
r = Image.linear_gradient("L").resize((side, side))
g = Image.radial_gradient("L").resize((side, side))
channels = [ImageChops.add(c, noise, 2, -64) for c in (r, g, detail)]
image = Image.merge("RGB", channels)
image.save(path)
if top_down:  # the same rows, stored top row first under a negative height
    import struct
    with open(path, "r+b") as f:
        data = f.read()
        offset = struct.unpack_from("<I", data, 10)[0]
        stride = (side * 3 + 3) & ~3
        f.seek(22)
        f.write(struct.pack("<i", -side))
        f.seek(offset)
        for y in reversed(range(side)):
            f.write(data[offset + y * stride:offset + (y + 1) * stride])
"""
    subprocess.run([PYTHON, "-c", script, str(side), path, "1" if top_down else "0"], check=True)


def tools(bmpx, kind):
    """name -> function(in, out) giving the command line, for one kind of job."""
    # Without Pillow's guard against decompression bombs, which refuses 16384 x 16384.
    pil = lambda a, b: [PYTHON, "-c", "import sys\nfrom PIL import Image\n"
                        "Image.MAX_IMAGE_PIXELS = None\n"
                        "Image.open(sys.argv[1]).save(sys.argv[2])", a, b]
    ours = lambda a, b: [bmpx, "convert", a, b]
    magick = lambda a, b: ["convert", a, b]
    netpbm = {
        "bmp-png": 'bmptopnm "$1" 2>/dev/null | pnmtopng > "$2"',
        "png-bmp": 'pngtopnm "$1" | ppmtobmp 2>/dev/null > "$2"',
        "bmp-bmp": 'bmptopnm "$1" 2>/dev/null | ppmtobmp 2>/dev/null > "$2"',
        "bmp-ppm": 'bmptopnm "$1" 2>/dev/null > "$2"',
        "ppm-bmp": 'ppmtobmp "$1" 2>/dev/null > "$2"',
    }[kind]
    found = {"bmpx": ours, "pillow": pil,
             "netpbm": lambda a, b: ["sh", "-c", netpbm, "-", a, b], "magick": magick}
    if shutil.which("vips"):
        found["vips"] = lambda a, b: ["vips", "copy", a, b]
    return found


def run(command, cores, env=None):
    """Wall and CPU seconds, and peak resident bytes: GNU time's, since a child
    of this process would count the interpreter it was forked from."""
    with tempfile.NamedTemporaryFile("r") as peak:
        command = ["/usr/bin/time", "-f", "%M", "-o", peak.name] + command
        if cores:
            command = ["taskset", "-c", cores] + command
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        error = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        if status != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(command), error.strip()))
        rss = int(peak.read().split()[-1]) * 1024
    return wall, usage.ru_utime + usage.ru_stime, rss


def same_pixels(a, b):
    script = ("import sys\nfrom PIL import Image\n"
              "Image.MAX_IMAGE_PIXELS = None  # our own files, however large\n"
              "x, y = (Image.open(p).convert('RGB') for p in sys.argv[1:3])\n"
              "sys.exit(0 if x.size == y.size and x.tobytes() == y.tobytes() else 1)")
    return subprocess.run([PYTHON, "-c", script, a, b]).returncode == 0


def mib(n):
    return n / (1 << 20)


def compare(bmpx, folder, side, repeat, cores, kinds, before):
    bmp = os.path.join(folder, "photo.bmp")
    make_photo(bmp, side)
    png = os.path.join(folder, "photo.png")
    ppm = os.path.join(folder, "photo.ppm")
    if "png-bmp" in kinds:
        subprocess.run(tools(bmpx, "bmp-png")["pillow"](bmp, png), check=True)
    if "ppm-bmp" in kinds:
        subprocess.run(tools(bmpx, "bmp-ppm")["pillow"](bmp, ppm), check=True)
    sources = {"bmp": bmp, "png": png, "ppm": ppm}
    os.sync()  # the sources' writeback done before anything is timed
    print("# %d x %d, %s, median of %d, load average %.1f" % (
        side, side, "taskset -c " + cores if cores else "all %d cores" % os.cpu_count(), repeat,
        os.getloadavg()[0]))
    print("| job | tool | wall s | cpu s | peak MiB | size vs Pillow | fastest peer / bmpx |")
    print("|---|---|---|---|---|---|---|")
    for kind in kinds:
        source, ext = sources[kind.split("-")[0]], "." + kind.split("-")[1]
        results = {}
        commands = tools(bmpx, kind)
        # An earlier build finds its libraries beside it, as a shell wrapper
        # would tell it, without the wrapper's own start in its time.
        envs = {}
        if before:
            commands["bmpx before"] = lambda a, b: [before, "convert", a, b]
            envs["bmpx before"] = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(before))
        outs = {name: os.path.join(folder, "%s-%s%s" % (kind, name.replace(" ", "-"), ext))
                for name in commands}
        # The tools take turns, a round at a time, after one round untimed (the
        # first reading of a fresh source, the first files in the folder), each
        # round starting one tool later, so that what the machine does meanwhile
        # (the write-back of the files before) falls on all of them alike.
        # Each run writes a new file, as a conversion into a fresh folder does.
        # A tool that fails (ImageMagick's resource limits) is left out.
        runs = {name: [] for name in commands}
        names = list(commands)
        for turn in range(repeat + 1):
            for name in names[turn % len(names):] + names[:turn % len(names)]:
                if name not in runs:
                    continue
                if os.path.exists(outs[name]):
                    os.remove(outs[name])
                try:
                    timed = run(commands[name](source, outs[name]), cores, envs.get(name))
                except RuntimeError as failure:
                    print("| %s | %s | failed: left out | | | | |" % (kind, name))
                    print(str(failure).splitlines()[-1][:300], file=sys.stderr)
                    del runs[name]
                    continue
                if turn > 0:
                    runs[name].append(timed)
        for name in runs:
            out = outs[name]
            runs_of = runs[name]
            if not same_pixels(source, out):
                print("| %s | %s | wrong pixels: left out | | | | |" % (kind, name))
                continue
            results[name] = (statistics.median(r[0] for r in runs_of),
                             statistics.median(r[1] for r in runs_of),
                             max(r[2] for r in runs_of), os.path.getsize(out))
            os.remove(out)
        peers = [v[0] for k, v in results.items() if not k.startswith("bmpx")]
        for name, (wall, cpu, rss, size) in results.items():
            relative = size / results["pillow"][3] if "pillow" in results else float("nan")
            ratio = "**%.2f**" % (min(peers) / wall) if peers and name.startswith("bmpx") else ""
            print("| %s | %s | %.3f | %.2f | %.0f | %.3f | %s |" % (
                kind, name, wall, cpu, mib(rss), relative, ratio))
    for path in (bmp, png, ppm):
        if os.path.exists(path):
            os.remove(path)


def memory(bmpx, folder):
    side = 16384
    image = 3 * side * side
    bottom = os.path.join(folder, "big.bmp")
    top = os.path.join(folder, "big-top.bmp")
    make_photo(bottom, side)
    make_photo(top, side, top_down=True)
    png = os.path.join(folder, "big.png")
    run([bmpx, "convert", bottom, png], None)
    jobs = [("bottom-up BMP to PNG", bottom, "a.png"), ("top-down BMP to PNG", top, "b.png"),
            ("BMP to BMP", bottom, "c.bmp"), ("BMP to RLE8", top, "d.bmp"),
            ("PNG to BMP", png, "e.bmp"), ("PNG to RLE8", png, "f.bmp"),
            ("bottom-up BMP to PAM", bottom, "g.pam")]
    print("# bmpx, %d x %d (%.0f MiB of pixels)" % (side, side, mib(image)))
    print("| conversion | wall s | peak MiB |")
    print("|---|---|---|")
    for name, source, out in jobs:
        extra = ["--depth", "8rle"] if "RLE8" in name else []
        wall, _, rss = run([bmpx, "convert", source, os.path.join(folder, out)] + extra, None)
        print("| %s | %.1f | %.0f |" % (name, wall, mib(rss)))
        os.remove(os.path.join(folder, out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bmpx")
    parser.add_argument("--size", type=int, action="append")
    parser.add_argument("--jobs", default="bmp-png,png-bmp,bmp-bmp")
    parser.add_argument("--before")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cores")
    parser.add_argument("--memory", action="store_true")
    args = parser.parse_args()
    for tool in ("convert", "bmptopnm", "pnmtopng", "taskset", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("%s is missing: apt-get install imagemagick netpbm util-linux time" % tool)
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as folder:
        if args.memory:
            memory(os.path.abspath(args.bmpx), folder)
        else:
            kinds = args.jobs.split(",")
            known = ("bmp-png", "png-bmp", "bmp-bmp", "bmp-ppm", "ppm-bmp")
            if any(kind not in known for kind in kinds):
                sys.exit("--jobs takes some of " + ", ".join(known))
            before = os.path.abspath(args.before) if args.before else None
            for side in args.size or [4096]:
                compare(os.path.abspath(args.bmpx), folder, side, args.repeat, args.cores, kinds,
                        before)


if __name__ == "__main__":
    main()
