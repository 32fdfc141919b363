#!/usr/bin/env python3
"""Fails when a source file includes a project header from a room it may not use.

Rooms are folders: translator/<room>/ (export/dialog/ counts as export/),
runtime/, bmpx/, integrations/, examples/. A room may always include itself.
Run from anywhere; pass the repository root to check another tree.
"""
import pathlib
import re
import sys

BELOW_FEATURES = {"host", "format", "pixels", "rle"}
ALLOWED = {
    "host": set(),
    "format": {"host"},
    "pixels": {"host", "format"},
    "rle": {"host", "format", "pixels"},
    "import": BELOW_FEATURES,
    "export": BELOW_FEATURES | {"platform"},
    "registration": BELOW_FEATURES,
    "module": {"host", "format", "pixels", "rle", "import", "export", "registration", "platform"},
    "platform": set(),
    "runtime": {"host", "format"},
    "bmpx": {"runtime", "host", "format", "platform/window_host.h"},
    "integrations": {"runtime", "host", "format", "platform/window_host.h"},
    "examples": {"runtime", "host", "format", "platform/window_host.h"},
}
CHECKED = ("translator", "runtime", "bmpx", "integrations", "examples")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def room_of(path: str):
    """The room a repository path belongs to, or None outside the checked tree."""
    parts = path.split("/")
    if parts[0] == "translator" and len(parts) > 2:
        return parts[1]
    if parts[0] in CHECKED[1:] and len(parts) > 1:
        return parts[0]
    return None


def allowed(source_room: str, target: str) -> bool:
    target_room = room_of(target)
    if target_room is None or target_room == source_room:
        return True
    rules = ALLOWED[source_room]
    if target_room in rules:
        return True
    # A single header of a room may be allowed on its own.
    return target.split("/", 1)[-1] in rules


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    faults = []
    for top in CHECKED:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in (".h", ".cpp", ".c") or not file.is_file():
                continue
            rel = file.relative_to(root).as_posix()
            source_room = room_of(rel)
            if source_room is None:
                continue
            if source_room not in ALLOWED:
                faults.append(f"{rel}: room '{source_room}' is not in the layering table")
                continue
            for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and not allowed(source_room, match.group(1)):
                    faults.append(f"{rel}:{number}: {source_room}/ may not include {match.group(1)}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the one-way layering")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
