#!/usr/bin/env python3
"""Runs a test against the module built at a lower CPU tier.

    run_at_tier.py TIER MODULE PROGRAM
        the GoogleTest PROGRAM with MODULE loaded in place of the module
    run_at_tier.py TIER MODULE --demo BMPX BEST_MODULE
        bmpx demo through MODULE and through BEST_MODULE: the same files

Exits 77 (skipped) where this processor lacks TIER, or where TIER is the best
it has, so that MODULE would choose what the module itself chooses.
"""
import filecmp
import os
import pathlib
import subprocess
import sys
import tempfile

TIERS = ["scalar", "ssse3", "avx2", "avx512"]  # lowest first, as in translator/CMakeLists.txt
# The processor's flags that each tier needs.
FLAGS = {"scalar": [], "ssse3": ["ssse3"], "avx2": ["avx2"],
         "avx512": ["avx512f", "avx512bw", "avx512vbmi"]}


def processor_tiers():
    flags = set()
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("flags"):
                flags.update(line.split(":", 1)[1].split())
    except OSError:
        pass
    return [t for t in TIERS if all(f in flags for f in FLAGS[t])]


def main() -> int:
    tier, module = sys.argv[1], os.path.abspath(sys.argv[2])
    has = processor_tiers()
    if tier not in has or TIERS.index(tier) >= TIERS.index(has[-1]):
        print(f"skipped: this processor's best is {has[-1]}, so {tier} is not below it")
        return 77
    if not os.path.isfile(module):
        print(f"{module} is missing")
        return 1
    if sys.argv[3] != "--demo":
        # The runtime loads the file this names before any other.
        env = dict(os.environ, BMP_TRANSLATOR_MODULE=module)
        return subprocess.run([sys.argv[3], "--gtest_brief=1"], env=env).returncode
    bmpx, best = sys.argv[4], os.path.abspath(sys.argv[5])
    with tempfile.TemporaryDirectory() as temp:
        folders = {}
        for name, path in (("tier", module), ("best", best)):
            folders[name] = os.path.join(temp, name)
            run = subprocess.run([bmpx, "--module", path, "demo", folders[name]],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                print(f"bmpx demo through {path} failed:\n{run.stderr}")
                return 1
        names = sorted(os.listdir(folders["best"]))
        if not names or names != sorted(os.listdir(folders["tier"])):
            print("the two demos wrote different files:", names, sorted(os.listdir(folders["tier"])))
            return 1
        _, differ, errors = filecmp.cmpfiles(folders["best"], folders["tier"], names, shallow=False)
        if differ or errors:
            print(f"at {tier}, these files differ from the best tier's: {' '.join(differ + errors)}")
            return 1
        print(f"{len(names)} files the same at {tier} as at the best tier")
    return 0


if __name__ == "__main__":
    sys.exit(main())
