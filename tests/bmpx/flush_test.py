"""bmpx flushes a new file to the disk only where that keeps something safe:
before it replaces an existing file, never for a target that did not exist.
Seen through strace's record of fsync and fdatasync calls, for every output
kind."""

import os
import subprocess
import sys
import tempfile

import cli_support as s


def syncs(*args):
    """bmpx ARGS under strace: the result and how many flushes it made."""
    with tempfile.NamedTemporaryFile(suffix=".trace") as trace:
        # The leak checker cannot run under ptrace; a sanitized bmpx goes without it here.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        r = subprocess.run(["strace", "-f", "-qq", "-e", "trace=fsync,fdatasync,syncfs",
                            "-o", trace.name, s.BMPX, *args], capture_output=True, env=env)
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
    for failure in s.failures:
        print("FAIL", failure)
    return 1 if s.failures else 0


if __name__ == "__main__":
    sys.exit(main())
