#!/usr/bin/python3
"""BMP to PNG on 1, 2 and 5 pinned cores: bmpx convert against libvips
(`vips copy in.ppm out.png`, libvips-tools, reading the same pixels as PPM,
its own fast reader) and Pillow (python3-pil), all in the same run on the
photograph-like image of convert_jobs.py.

Every output is first read back with Pillow and must hold the source's
pixels. Each tool runs --repeat times per core count; the table gives the
median wall and CPU time, the CPU time per pixel, the file's size against
Pillow's, and libvips' wall time over the tool's: above 1, the tool is faster.

usage: png_jobs.py BMPX [--before OLD_BMPX] [--size N] [--repeat R]
                   [--cores LIST] [--counts 1,2,5]
  --before OLD_BMPX  also time another bmpx (an older build) in the same run
  --cores LIST       the cores to pin to (taskset's list, e.g. 8-12); a run
                     on N cores takes the first N of them
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_jobs import PYTHON, make_photo, mib, run, same_pixels  # noqa: E402


def core_list(text):
    cores = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores += range(int(first), int(last or first) + 1)
    return cores


def tools(bmpx, before):
    pil = lambda src: [PYTHON, "-c", "import sys\nfrom PIL import Image\n"
                       "Image.MAX_IMAGE_PIXELS = None\n"
                       "Image.open(sys.argv[1]).save(sys.argv[2])", src["bmp"]]
    found = {"bmpx": lambda src: [bmpx, "convert", src["bmp"]]}
    if before:
        found["bmpx before"] = lambda src: [before, "convert", src["bmp"]]
    found["libvips"] = lambda src: ["vips", "copy", src["ppm"]]
    found["pillow"] = pil
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bmpx")
    parser.add_argument("--before")
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cores", default=",".join(str(c) for c in sorted(os.sched_getaffinity(0))))
    parser.add_argument("--counts", default="1,2,5")
    args = parser.parse_args()
    for tool in ("vips", "taskset", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("%s is missing: apt-get install libvips-tools util-linux time" % tool)
    cores = core_list(args.cores)
    counts = [int(n) for n in args.counts.split(",")]
    if max(counts) > len(cores):
        sys.exit("--counts asks for more cores than --cores gives")
    bmpx = os.path.abspath(args.bmpx)
    before = os.path.abspath(args.before) if args.before else None
    pixels = args.size * args.size
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/tmp")) as folder:
        source = {"bmp": os.path.join(folder, "photo.bmp"), "ppm": os.path.join(folder, "photo.ppm")}
        make_photo(source["bmp"], args.size)
        subprocess.run([bmpx, "convert", source["bmp"], source["ppm"]], check=True)
        print("# BMP to PNG, %d x %d, median of %d, load average %.2f at the start" % (
            args.size, args.size, args.repeat, os.getloadavg()[0]))
        print("| cores | tool | wall s | cpu s | cpu ns/pixel | MiB | size vs Pillow | "
              "libvips wall / tool's |")
        print("|---|---|---|---|---|---|---|---|")
        for count in counts:
            pinned = ",".join(str(c) for c in cores[:count])
            results = {}
            for name, command in tools(bmpx, before).items():
                out = os.path.join(folder, "%s.png" % name.replace(" ", "-"))
                runs = [run(command(source) + [out], pinned) for _ in range(args.repeat)]
                if not same_pixels(source["bmp"], out):
                    print("| %d | %s | wrong pixels: left out | | | | | |" % (count, name))
                    continue
                results[name] = (statistics.median(r[0] for r in runs),
                                 statistics.median(r[1] for r in runs), os.path.getsize(out))
                os.remove(out)
            vips = results.get("libvips", (float("nan"),))[0]
            pil = results.get("pillow", (0, 0, float("nan")))[2]
            for name, (wall, cpu, size) in results.items():
                print("| %d | %s | %.3f | %.2f | %.1f | %.2f | %.3f | %s |" % (
                    count, name, wall, cpu, 1e9 * cpu / pixels, mib(size), size / pil,
                    "" if name == "libvips" else "**%.2f**" % (vips / wall)))
            sys.stdout.flush()
        print("\nload average %.2f at the end" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
