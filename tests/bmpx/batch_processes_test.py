"""bmpx convert's batch workers as processes: without -j there is one per
core the process may run on (its affinity mask, as taskset sets it), not
one per core of the machine; a parent killed mid-batch takes its workers
with it, so no target is written after its exit is seen."""

import os
import subprocess
import sys
import tempfile
import time

from cli_support import BMPX, expect, finish, write_png


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def batch(folder, count):
    os.makedirs(folder)
    names = []
    for i in range(count):
        names.append(os.path.join(folder, "p%02d.png" % i))
        write_png(names[-1], 160, 120, seed=i)
    return names


def most_workers(command):
    """The most children a batch had at once, sampled as it runs."""
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    most = 0
    while p.poll() is None:
        most = max(most, len(children(p.pid)))
        time.sleep(0.002)
    p.stderr.read()
    return most, p.returncode


def main():
    allowed = sorted(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory() as tmp:
        names = batch(os.path.join(tmp, "in"), 24)
        # One CPU, and two where the machine lets this process have two.
        for cpus in [allowed[:1]] + ([allowed[:2]] if len(allowed) >= 2 else []):
            out = os.path.join(tmp, "out%d" % len(cpus))
            cmd = ["taskset", "-c", ",".join(map(str, cpus)), BMPX, "convert", *names,
                   "--out-dir", out, "--to", "bmp", "--depth", "8"]
            most, status = most_workers(cmd)
            expect("workers under taskset -c %s" % cpus, status == 0 and most == len(cpus),
                   "%d workers, exit %d" % (most, status))

        # The parent killed while its workers convert: none is left running,
        # and the targets stay as they were when its exit was seen.
        out = os.path.join(tmp, "killed")
        many = batch(os.path.join(tmp, "many"), 120)
        p = subprocess.Popen([BMPX, "convert", *many, "--out-dir", out, "--to", "bmp",
                              "--depth", "8", "-j", "2"], stderr=subprocess.DEVNULL)
        workers = []
        deadline = time.time() + 10
        while time.time() < deadline and not (len(workers) == 2 and os.path.isdir(out) and
                                               len(os.listdir(out)) >= 2):
            workers = children(p.pid) or workers
            time.sleep(0.005)
        p.kill()
        p.wait()
        seen = sorted(os.listdir(out)) if os.path.isdir(out) else []
        time.sleep(0.5)
        alive = [w for w in workers if os.path.exists("/proc/%d" % w) and
                 open("/proc/%d/stat" % w).read().split(")")[-1].split()[0] != "Z"]
        expect("killed parent's workers", len(workers) == 2 and not alive,
               "workers %s, alive %s" % (workers, alive))
        after = sorted(os.listdir(out)) if os.path.isdir(out) else []
        expect("no target after the parent's exit", after == seen and len(seen) < len(many),
               "%d then %d of %d" % (len(seen), len(after), len(many)))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
