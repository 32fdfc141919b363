#!/usr/bin/env python3
"""tools/check_layering.py on a small tree made here, built by the real
compiler under the real rooms table: an include of a higher room fails it in
every spelling the compiler resolves, one of a lower room passes."""
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
CHECKER = ROOT / "tools" / "check_layering.py"
COMPILER = "c++"

HEADERS = {
    "translator/format/little.h": "#pragma once\n",
    "translator/import/reader.h": "#pragma once\n",
    "translator/module/codec_instance.h": '#pragma once\n#include "translator/import/reader.h"\n',
}
UP_RELATIVE = "translator/pixels/dither.cpp: pixels/ may not include translator/import/reader.h"
UP_ANGLE = "translator/pixels/dither.cpp: pixels/ may not include translator/module/codec_instance.h"

# name, dither.cpp, dither.h, extra -I folder (under the tree), exit code, lines expected
CASES = [
    ("down, each spelling",
     '#include "dither.h"\n#include "../format/little.h"\n#include <translator/format/little.h>\n',
     "#pragma once\n", None, 0, []),
    ("up, relative to the file", '#include "../import/reader.h"\n', "", None, 1, [UP_RELATIVE]),
    ("up, from the repository root", "#include <translator/module/codec_instance.h>\n", "", None, 1,
     [UP_ANGLE]),
    ("up, through another include folder", '#include "import/reader.h"\n', "", "translator", 1,
     [UP_RELATIVE]),
    ("up, in a header of the room", '#include "dither.h"\n', '#pragma once\n#include "../import/reader.h"\n',
     None, 1, ["translator/pixels/dither.h: pixels/ may not include translator/import/reader.h"]),
    ("a file that does not preprocess", '#include "nowhere.h"\n', "", None, 1,
     ["translator/pixels/dither.cpp: does not preprocess"]),
]


def make_tree(folder: pathlib.Path, source: str, header: str, include_folder):
    (folder / "cmake").mkdir()
    shutil.copy(ROOT / "cmake" / "rooms.txt", folder / "cmake" / "rooms.txt")
    files = dict(HEADERS)
    files["translator/pixels/dither.cpp"] = source
    files["translator/pixels/dither.h"] = header
    for path, text in files.items():
        (folder / path).parent.mkdir(parents=True, exist_ok=True)
        (folder / path).write_text(text)
    build = folder / "build"
    build.mkdir()
    flags = [f"-I{folder}"] + ([f"-I{folder / include_folder}"] if include_folder else [])
    command = [COMPILER, *flags, "-o", "dither.o", "-c", str(folder / "translator/pixels/dither.cpp")]
    (build / "compile_commands.json").write_text(json.dumps(
        [{"directory": str(build), "command": " ".join(command), "file": command[-1]}]))
    return build


def check(folder: pathlib.Path, build: pathlib.Path, rooms=None):
    extra = ["--rooms", str(rooms)] if rooms else []
    return subprocess.run([sys.executable, str(CHECKER), str(build), "--root", str(folder), *extra],
                          capture_output=True, text=True)


class CheckLayeringTest(unittest.TestCase):
    def test_cases(self):
        for name, source, header, include_folder, code, lines in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as temp:
                folder = pathlib.Path(temp)
                run = check(folder, make_tree(folder, source, header, include_folder))
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                for line in lines:
                    self.assertIn(line, run.stdout)

    def test_a_table_that_is_not_closed_fails(self):
        with tempfile.TemporaryDirectory() as temp:
            folder = pathlib.Path(temp)
            build = make_tree(folder, '#include "../format/little.h"\n', "", None)
            rooms = folder / "rooms.txt"
            rooms.write_text("host | translator/host |\nformat | translator/format | host\n"
                             "pixels | translator/pixels | format\n")
            run = check(folder, build, rooms)
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("rooms table: pixels stands on format but not on host", run.stdout)

    def test_a_build_without_compile_commands_is_no_pass(self):
        with tempfile.TemporaryDirectory() as temp:
            folder = pathlib.Path(temp)
            build = make_tree(folder, "", "", None)
            (build / "compile_commands.json").unlink()
            self.assertEqual(check(folder, build).returncode, 2)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--compiler":
        COMPILER = sys.argv[2]
        del sys.argv[1:3]
    unittest.main()
