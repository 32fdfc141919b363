#!/usr/bin/env python3
"""Fails when a source file includes a project header from a room it may not use.

The rooms and what each stands on come from cmake/rooms.txt, the table that
translator/CMakeLists.txt links the rooms by. The includes are those the
compiler resolves: every translation unit of the build's compile_commands.json
that lies in a room is preprocessed once more with -H, which names each header
opened and, by its depth, the file that opened it, whatever the spelling
("../import/reader.h", <translator/module/codec_instance.h>) or include path.
A header is opened once per unit, so the check also relies on the table being
closed (a room may use whatever the rooms below it may use), which it checks.

    check_layering.py BUILD_DIR [--root ROOT] [--rooms TABLE]
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import shlex
import subprocess
import sys


def read_rooms(table: pathlib.Path):
    """room -> (folders, allowed): folders relative to the root, allowed the
    rooms and single header paths it may include."""
    rooms = {}
    for number, line in enumerate(table.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        cells = [cell.strip() for cell in line.split("|")]
        if len(cells) != 3 or not cells[0] or not cells[1]:
            raise SystemExit(f"{table}:{number}: a row is 'room | folders | stands on'")
        rooms[cells[0]] = (cells[1].split(), set(cells[2].split()))
    return rooms


def table_faults(rooms):
    """Rules naming no room, and rooms that may not use what their rooms may."""
    faults = []
    for room, (_, allowed) in rooms.items():
        for rule in allowed:
            if "/" not in rule and rule not in rooms:
                faults.append(f"rooms table: {room} stands on '{rule}', which is no room")
        for below in allowed & rooms.keys():
            missing = sorted(r for r in rooms[below][1] if r not in allowed and r != room)
            if missing:
                faults.append(f"rooms table: {room} stands on {below} but not on {' '.join(missing)}")
    return faults


class Layering:
    def __init__(self, root: pathlib.Path, rooms):
        self.root = root
        self.rooms = rooms
        # The longest folder first, so that export/dialog/ is export's.
        self.folders = sorted(
            ((folder.rstrip("/") + "/", room) for room, (folders, _) in rooms.items() for folder in folders),
            key=lambda pair: -len(pair[0]))

    def relative(self, path: str, directory: str):
        """The repository path of a file the compiler named, or None outside the root."""
        absolute = os.path.realpath(os.path.join(directory, path))
        try:
            return pathlib.Path(absolute).relative_to(self.root).as_posix()
        except ValueError:
            return None

    def room_of(self, rel):
        if rel is None:
            return None
        for folder, room in self.folders:
            if rel.startswith(folder):
                return room
        return None

    def allowed(self, source_rel, target_rel) -> bool:
        source_room, target_room = self.room_of(source_rel), self.room_of(target_rel)
        if source_room is None or target_room is None or source_room == target_room:
            return True
        rules = self.rooms[source_room][1]
        return target_room in rules or target_rel in rules


def preprocess_command(entry):
    """The unit's compile command turned into a preprocessing run that lists its headers."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg.startswith("-o"):
            continue
        kept.append(arg)
    return kept + ["-E", "-H", "-o", os.devnull]


def includes_of(entry):
    """(includer, included) pairs as the compiler opened them, paths as it wrote them."""
    run = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr
    stack = [entry["file"]]
    pairs = []
    for line in run.stderr.splitlines():
        dots = len(line) - len(line.lstrip("."))
        if dots == 0 or line[dots:dots + 1] != " ":
            continue
        del stack[dots:]
        path = line[dots + 1:]
        pairs.append((stack[-1], path))
        stack.append(path)
    return pairs, None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--rooms", type=pathlib.Path)
    options = parser.parse_args()
    root = options.root.resolve()
    rooms = read_rooms(options.rooms or root / "cmake" / "rooms.txt")
    layering = Layering(root, rooms)
    faults = table_faults(rooms)

    commands = options.build_dir / "compile_commands.json"
    if not commands.is_file():
        print(f"{commands} is missing: configure the build with CMAKE_EXPORT_COMPILE_COMMANDS")
        return 2
    units = {}
    for entry in json.loads(commands.read_text()):
        rel = layering.relative(entry["file"], entry["directory"])
        if layering.room_of(rel) is not None:
            units.setdefault(rel, entry)  # a file built for two targets is checked once
    if not units:
        print(f"{commands} names no file of any room")
        return 2

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        results = dict(zip(units, pool.map(includes_of, units.values())))
    seen = set()
    for unit, (pairs, error) in sorted(results.items()):
        if pairs is None:
            faults.append(f"{unit}: does not preprocess:\n{error}")
            continue
        directory = units[unit]["directory"]
        for includer, included in pairs:
            source = layering.relative(includer, directory)
            target = layering.relative(included, directory)
            if (source, target) in seen or layering.allowed(source, target):
                continue
            seen.add((source, target))
            faults.append(f"{source}: {layering.room_of(source)}/ may not include {target}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the one-way layering")
        return 1
    print(f"{len(units)} files, every include one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
