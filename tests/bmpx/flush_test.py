"""bmpx flushes a new file to the disk only where that keeps something safe:
before it replaces an existing file, never for a target that did not exist,
nor for a FIFO or a device written in place; --sync flushes every file, of
convert, of a batch and of demo. Seen through strace's record of fsync and
fdatasync calls, for every output kind."""

import os
import subprocess
import sys
import tempfile
import threading

import cli_support as s


def syncs(*args, stdout=subprocess.PIPE):
    """bmpx ARGS under strace: the result and how many flushes it made."""
    with tempfile.NamedTemporaryFile(suffix=".trace") as trace:
        # The leak checker cannot run under ptrace; a sanitized bmpx goes without it here.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=fsync,fdatasync,syncfs",
                            "-o", trace.name, s.BMPX, *args], stdout=stdout,
                           stderr=subprocess.PIPE, env=env)
        with open(trace.name) as f:
            calls = [line for line in f if "sync" in line and "resumed" not in line]
    return r, len(calls)


def main():
    with tempfile.TemporaryDirectory() as d:
        source = os.path.join(d, "in.bmp")
        s.write_bmp24(source, 16, 8)
        for ext in ("bmp", "png", "ppm", "pam"):
            target = os.path.join(d, "out." + ext)
            r, n = syncs("convert", source, target)
            s.expect("a new ." + ext, r.returncode == 0 and n == 0,
                     "exit %d, %d flushes" % (r.returncode, n))
            r, n = syncs("convert", source, target)
            s.expect("a replaced ." + ext, r.returncode == 0 and n >= 1,
                     "exit %d, %d flushes" % (r.returncode, n))
        r, n = syncs("convert", source, "-", "--to", "bmp")
        s.expect("standard output", r.returncode == 0 and n == 0, "%d flushes" % n)

        # Written in place: nothing older to keep, so no flush unless asked for.
        fifo = os.path.join(d, "fifo.bmp")
        os.mkfifo(fifo)
        for sync in ([], ["--sync"]):
            reader = threading.Thread(target=lambda: open(fifo, "rb").read())
            reader.start()
            r, n = syncs("convert", source, fifo, *sync)
            reader.join()
            s.expect("a FIFO %s" % sync, r.returncode == 0 and n == (1 if sync else 0),
                     "exit %d, %d flushes: %s" % (r.returncode, n, r.stderr))
        r, n = syncs("convert", source, "/dev/null", "--to", "bmp")
        s.expect("a device", r.returncode == 0 and n == 0, "exit %d, %d flushes" % (r.returncode, n))

        # --sync: every new file, a batch's each, standard output into a file, demo's files.
        for ext in ("bmp", "png", "ppm"):
            r, n = syncs("convert", source, os.path.join(d, "synced." + ext), "--sync")
            s.expect("a new ." + ext + " with --sync", r.returncode == 0 and n == 1,
                     "exit %d, %d flushes" % (r.returncode, n))
        second = os.path.join(d, "second.bmp")
        s.write_bmp24(second, 5, 3)
        batch = os.path.join(d, "batch")
        for sync, flushes in (([], 0), (["--sync"], 2)):
            r, n = syncs("convert", source, second, "--out-dir", batch, "--to", "png", *sync)
            s.expect("a batch of new files %s" % sync, r.returncode == 0 and n == flushes,
                     "exit %d, %d flushes: %s" % (r.returncode, n, r.stderr))
            for name in os.listdir(batch):
                os.remove(os.path.join(batch, name))
        with open(os.path.join(d, "stdout.bmp"), "wb") as out:
            r, n = syncs("convert", source, "-", "--to", "bmp", "--sync", stdout=out)
        s.expect("standard output into a file with --sync", r.returncode == 0 and n == 1,
                 "exit %d, %d flushes" % (r.returncode, n))
        for sync in ([], ["--sync"]):
            demo = os.path.join(d, "demo" + "".join(sync))
            r, n = syncs("demo", demo, *sync)
            files = len(os.listdir(demo)) if os.path.isdir(demo) else -1
            s.expect("demo %s" % sync, r.returncode == 0 and n == (files if sync else 0),
                     "exit %d, %d flushes for %d files" % (r.returncode, n, files))
    for failure in s.failures:
        print("FAIL", failure)
    return 1 if s.failures else 0


if __name__ == "__main__":
    sys.exit(main())
