"""Where bmpx convert writes, as a user runs it: pipes in both directions, a
FIFO written in place, a symlinked target (the file it points to replaced,
the link kept), a 255-byte target name, kill -9 in mid-write leaving no file,
file names with control characters kept to one line, the pixel limit on PNG
and PAM input, info on many files, and a PNG of many bands the same file on
1, 2 or 5 cores.

usage: cli_output_test.py BMPX
"""

import io
import json
import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image

import import_bmp_writer as w
from cli_support import (BMPX, entries, expect, finish, one_sentence, png_bytes, run,
                         write_bmp24, write_png)


def pixels(data):
    image = Image.open(io.BytesIO(data))
    return image.size, list(image.convert("RGBA").getdata())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def holds_unnamed_file(pid, folder):
    """bmpx has a file open in `folder` that has no name there."""
    fds = "/proc/%d/fd" % pid
    try:
        for fd in os.listdir(fds):
            try:
                link = os.readlink(os.path.join(fds, fd))
            except OSError:
                continue
            if link.startswith(folder + "/") and link.endswith(" (deleted)"):
                return True
    except OSError:
        pass
    return False


def pipes(d):
    png = os.path.join(d, "in.png")
    write_png(png, 37, 23, seed=1)
    top_down = os.path.join(d, "top.bmp")
    data, _ = w.bmp24([[(x * 7 % 256, y * 9 % 256, 99) for x in range(13)] for y in range(11)],
                      top_down=True)
    with open(top_down, "wb") as f:
        f.write(data)
    # Bottom-up rows of PAM and PPM go to a file in bands of about 1 MiB: a
    # file of three bands, the last one short.
    tall = os.path.join(d, "tall.bmp")
    data, _ = w.bmp24([[(x % 256, y % 256, (x + y) // 8 % 256) for x in range(1000)]
                       for y in range(800)])
    with open(tall, "wb") as f:
        f.write(data)
    # Every output kind and depth to a pipe is the file written to a regular file.
    for source in (png, top_down, tall):
        for to, extra in (("bmp", []), ("bmp", ["--depth", "8rle"]), ("bmp", ["--depth", "16"]),
                          ("png", []), ("pam", []), ("ppm", [])):
            name = "%s to %s %s" % (os.path.basename(source), to, extra)
            target = os.path.join(d, "file." + to)
            r = run("convert", source, target, *extra)
            expect(name + " file", r.returncode == 0, r.stderr)
            piped = run("convert", source, "-", "--to", to, *extra)
            expect(name + " pipe", piped.returncode == 0 and piped.stderr == "", piped.stderr)
            expect(name + " same bytes", piped.stdout == read(target), len(piped.stdout))
            named = run("convert", source, "/dev/stdout", "--to", to, *extra)
            expect(name + " /dev/stdout", named.returncode == 0 and named.stdout == read(target),
                   named.stderr)
            os.unlink(target)
    # Standard input to standard output, both ways between BMP and PNG.
    with open(png, "rb") as f:
        to_bmp = run("convert", "-", "-", "--to", "bmp", stdin=f)
    expect("png pipe to bmp pipe", to_bmp.returncode == 0, to_bmp.stderr)
    expect("png pipe to bmp pixels", pixels(to_bmp.stdout) == pixels(read(png)))
    back = run("convert", "-", "-", "--to", "png", input_bytes=to_bmp.stdout)
    expect("bmp pipe to png pipe", back.returncode == 0, back.stderr)
    expect("bmp pipe to png pixels", pixels(back.stdout) == pixels(read(png)))
    # --to for a file of another extension is a mistake; for one without, the kind.
    one_sentence("--to against .bmp", run("convert", png, os.path.join(d, "x.bmp"), "--to", "png"),
                 2, "ends in .bmp")
    plain = os.path.join(d, "plain")
    r = run("convert", png, plain, "--to", "png")
    expect("--to without extension", r.returncode == 0 and read(plain)[:4] == b"\x89PNG", r.stderr)
    os.unlink(plain)


def spilled(d):
    """BMP output to a pipe beyond the 64 MiB held in memory: the rest waits in
    an unnamed file in $TMPDIR, and the pipe gets the bytes a file would."""
    width, height = 4800, 4700  # 67.7 MB of pixels
    row = bytes((x * 7) % 251 for x in range(width * 3))
    header = w.info_header(width, -height, 24)  # top-down: the writer seeks to each row's place
    data = w.assemble(header, b"", row * height)
    source = os.path.join(d, "huge.bmp")
    with open(source, "wb") as f:
        f.write(data)
    del data
    tmp = os.path.join(d, "tmp")
    os.mkdir(tmp)
    env = dict(os.environ, TMPDIR=tmp)
    target = os.path.join(d, "huge_out.bmp")
    r = run("convert", source, target, "--max-pixels", "0", env=env)
    expect("huge to a file", r.returncode == 0, r.stderr)
    piped = run("convert", source, "-", "--to", "bmp", "--max-pixels", "0", env=env)
    expect("huge to a pipe", piped.returncode == 0 and piped.stderr == "", piped.stderr)
    expect("huge to a pipe: the file's bytes", piped.stdout == read(target), len(piped.stdout))
    expect("huge to a pipe leaves nothing in $TMPDIR", entries(tmp) == [], entries(tmp))
    for path in (source, target):
        os.unlink(path)


def fifo(d):
    png = os.path.join(d, "in.png")
    run("convert", png, os.path.join(d, "want.bmp"))
    want = read(os.path.join(d, "want.bmp"))
    path = os.path.join(d, "fifo")
    os.mkfifo(path)
    got = {}

    def reader():
        with open(path, "rb") as f:
            got["bytes"] = f.read()

    thread = threading.Thread(target=reader)
    thread.start()
    r = run("convert", png, path, "--to", "bmp")
    thread.join(20)
    expect("fifo target", r.returncode == 0, r.stderr)
    expect("fifo reader got the file", got.get("bytes") == want, len(got.get("bytes", b"")))
    expect("fifo stays a fifo", stat.S_ISFIFO(os.lstat(path).st_mode))
    os.unlink(path)
    os.unlink(os.path.join(d, "want.bmp"))


def symlinks(d):
    png = os.path.join(d, "in.png")
    sub = os.path.join(d, "sub")
    os.mkdir(sub)
    real = os.path.join(sub, "real.bmp")
    with open(real, "wb") as f:
        f.write(b"old")
    os.chmod(real, 0o640)
    for link, points in ((os.path.join(d, "link.bmp"), "sub/real.bmp"),
                         (os.path.join(d, "chain.bmp"), "link.bmp")):
        os.symlink(points, link)
        r = run("convert", png, link)
        expect("symlink " + points, r.returncode == 0, r.stderr)
        expect("symlink kept " + points, os.path.islink(link) and os.readlink(link) == points)
        expect("symlink target replaced " + points, pixels(read(real)) == pixels(read(png)))
        expect("symlink target mode " + points, stat.S_IMODE(os.stat(real).st_mode) == 0o640,
               oct(os.stat(real).st_mode))
    # A dangling link makes the file it points to.
    dangling = os.path.join(d, "dangling.bmp")
    os.symlink("sub/new.bmp", dangling)
    r = run("convert", png, dangling)
    expect("dangling symlink", r.returncode == 0 and os.path.islink(dangling) and
           pixels(read(os.path.join(sub, "new.bmp"))) == pixels(read(png)), r.stderr)
    expect("symlinks leave no stray file", entries(sub) == ["new.bmp", "real.bmp"], entries(sub))
    # A hard-linked target is split from its other names: the new file has
    # one name, and the other name keeps the old bytes.
    first, second = os.path.join(d, "first.bmp"), os.path.join(d, "second.bmp")
    with open(first, "wb") as f:
        f.write(b"old")
    os.link(first, second)
    r = run("convert", png, first)
    expect("hard link split", r.returncode == 0 and os.stat(first).st_nlink == 1 and
           pixels(read(first)) == pixels(read(png)) and open(second, "rb").read() == b"old",
           r.stderr)


def long_name(d):
    png = os.path.join(d, "in.png")
    folder = os.path.join(d, "long")
    os.mkdir(folder)
    for name in ("n" * 251 + ".bmp", "p" * 251 + ".png"):
        r = run("convert", png, os.path.join(folder, name))
        expect("255-byte name " + name[-4:], r.returncode == 0, r.stderr)
    expect("255-byte names", entries(folder) == ["n" * 251 + ".bmp", "p" * 251 + ".png"],
           [len(n) for n in entries(folder)])


def killed(d):
    folder = os.path.join(d, "kill")
    os.mkdir(folder)
    whole = png_bytes(300, 300, compress_level=0)
    pipe_path = os.path.join(folder, "pipe.png")
    os.mkfifo(pipe_path)
    old = os.path.join(folder, "old.bmp")
    with open(old, "wb") as f:
        f.write(b"old")
    for target in ("new.bmp", "old.bmp", "new.png"):
        child = subprocess.Popen([BMPX, "convert", pipe_path, os.path.join(folder, target)],
                                 stderr=subprocess.DEVNULL)
        with open(pipe_path, "wb") as pipe:
            # Half the file, then nothing: bmpx waits in mid-image.
            pipe.write(whole[:len(whole) // 2])
            pipe.flush()
            writing = False
            for _ in range(500):
                writing = holds_unnamed_file(child.pid, folder)
                if writing:
                    break
                time.sleep(0.01)
            expect("kill -9 %s: bmpx was writing" % target, writing)
            child.send_signal(signal.SIGKILL)
            child.wait(20)
        expect("kill -9 %s leaves nothing" % target,
               entries(folder) == ["old.bmp", "pipe.png"], entries(folder))
        expect("kill -9 %s keeps the old file" % target, read(old) == b"old")


def names(d):
    # A newline in a name stays inside check's one line.
    bad = os.path.join(d, "bad\nname.bmp")
    with open(bad, "wb") as f:
        f.write(b"BM" + b"\0" * 10)
    r = run("check", bad)
    one_sentence("check newline name", r, 1, "bad\\nname.bmp")
    r = run("convert", bad, os.path.join(d, "out\tx.png"))
    one_sentence("convert newline name", r, 1, "bad\\nname.bmp")
    # Every message, whichever command: the script of --ask, the folder of demo.
    r = run("convert", bad, os.path.join(d, "x.bmp"), "--ask", "--script", "no\nscript")
    one_sentence("--script newline name", r, 1, "no\\nscript")
    r = run("demo", os.path.join(d, "missing", "a\nb"))
    one_sentence("demo newline name", r, 1, "a\\nb")
    os.unlink(bad)


def pixel_limit(d):
    png = os.path.join(d, "ten.png")
    write_png(png, 10, 10)
    pam = os.path.join(d, "ten.pam")
    run("convert", png, pam)
    for source in (png, pam):
        r = run("convert", source, os.path.join(d, "big.bmp"), "--max-pixels", "99")
        one_sentence("limit " + source[-3:], r, 1, "10 x 10", "limit of 99")
        expect("limit wrote nothing " + source[-3:], not os.path.exists(os.path.join(d, "big.bmp")))
        r = run("convert", source, os.path.join(d, "big.bmp"), "--max-pixels", "100")
        expect("limit at the image " + source[-3:], r.returncode == 0, r.stderr)
        os.unlink(os.path.join(d, "big.bmp"))


def info(d):
    a, b = os.path.join(d, "a.bmp"), os.path.join(d, "b.bmp")
    write_bmp24(a, 3, 2)
    write_bmp24(b, 5, 4)
    png = os.path.join(d, "in.png")
    r = run("info", "--long", a, b)
    out = r.stdout.decode()
    expect("info two", r.returncode == 0 and out.count("decode            ok") == 2, out)
    r = run("info", a, b, "--json")
    both = json.loads(r.stdout)
    expect("info --json two", isinstance(both, list) and [o["width"] for o in both] == [3, 5], both)
    one = json.loads(run("info", a, "--json").stdout)
    expect("info --json one", isinstance(one, dict) and one["width"] == 3, one)
    # A PNG is said not to be a BMP, without header fields.
    r = run("info", "--long", png, a)
    out = r.stdout.decode()
    expect("info non-BMP exit", r.returncode == 1, r.returncode)
    expect("info non-BMP says so", "not a BMP file" in out and out.count("width") == 1, out)
    one_sentence("info non-BMP sentence", r, 1, "not a BMP file")
    r = run("info", png, a, "--json")
    both = json.loads(r.stdout)
    expect("info --json non-BMP", "width" not in both[0] and both[0]["signature"] is False and
           both[1]["width"] == 3, both)


def png_on_cores(d):
    # The bands a PNG is deflated in follow from the image alone: every depth
    # and colour type gives the same bytes whatever cores bmpx may use.
    usable = sorted(os.sched_getaffinity(0))
    noise = Image.effect_noise((700, 400), 40)
    ramp = Image.linear_gradient("L").resize((700, 400))
    rgb = Image.merge("RGB", (noise, ramp, ramp.rotate(90)))
    sources = {"rgb": rgb, "rgba": rgb.convert("RGBA"), "grey": noise,
               "palette 8": rgb.quantize(200), "palette 4": rgb.quantize(16),
               "bilevel": noise.resize((2100, 800)).convert("1")}
    sources["rgba"].putalpha(ramp)
    for name, image in sources.items():
        source = os.path.join(d, "cores.bmp")
        image.save(source)
        outputs = []
        for count in (1, 2, 5):
            cores = usable[:count]
            r = subprocess.run([BMPX, "convert", source, "-", "--to", "png"], capture_output=True,
                               preexec_fn=lambda: os.sched_setaffinity(0, cores))
            expect("%s on %d cores" % (name, count), r.returncode == 0, r.stderr)
            outputs.append(r.stdout)
        expect(name + " the same on 1, 2 and 5 cores", outputs[0] == outputs[1] == outputs[2])
        expect(name + " pixels",
               pixels(outputs[0]) == (image.size, list(image.convert("RGBA").getdata())))


def main():
    with tempfile.TemporaryDirectory() as d:
        pipes(d)
        spilled(d)
        fifo(d)
        symlinks(d)
        long_name(d)
        killed(d)
        names(d)
        pixel_limit(d)
        info(d)
        png_on_cores(d)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
