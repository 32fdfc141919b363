"""docs/bmpx.md against bmpx's own help, both ways: every command that
bmpx --help lists has a `bmpx COMMAND` line in the page and every option of
it (from bmpx COMMAND --help) and every global option is named there; every
command and option that the page shows is one that bmpx has.

usage: cli_docs_test.py BMPX
"""

import os
import re
import sys

from cli_support import SOURCE, expect, finish, global_options, listed_commands, run

OPTION = r"(?<![\w-])(--[a-z][a-z-]*|-[a-z])(?![\w-])"


def page_lines(text):
    """(code lines, prose) of the page: the lines of its fenced blocks, and the
    text outside them."""
    code, prose, fenced = [], [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        elif fenced:
            code.append(line)
        else:
            prose.append(line)
    return code, "\n".join(prose)


def bmpx_words(line):
    """What follows `bmpx` on a code line, to its end, a pipe or a comment:
    other programs on the line have options of their own."""
    at = re.search(r"(?:^|[\s'(])bmpx\s", line)
    if not at:
        return None
    rest = re.split(r"\s[|#]\s|\s\|$|'", line[at.end():])[0]
    return rest.split()


def main():
    text = run("--help").stdout.decode()
    commands = listed_commands(text)
    globals_ = global_options(text) + ["--help", "--version", "-h", "-q", "-v"]
    expect("--help lists commands", commands, text)
    for command in commands:
        help_text = run(command, "--help").stdout.decode()
        section = help_text.split("\noptions:\n", 1)
        options = section[1].split("\n\n", 1)[0] if len(section) > 1 else ""
        commands[command] = [l.split()[0] for l in options.split("\n") if l.startswith("  -")]

    with open(os.path.join(SOURCE, "docs", "bmpx.md")) as f:
        page = f.read()
    code, prose = page_lines(page)
    shown = {}  # command -> options on its code lines
    named = set()  # options in the prose, and bmpx's own before a command
    for line in code:
        words = bmpx_words(line)
        if not words:
            continue
        command = words[0]
        if command.startswith("-"):
            for option in re.findall(OPTION, " ".join(words)):
                expect("the page's global option %s is bmpx's" % option, option in globals_, line)
                named.add(option)
            continue
        expect("the page's command %s is bmpx's" % command, command in commands, line)
        for option in re.findall(OPTION, " ".join(words[1:])):
            expect("the page's %s %s is bmpx's" % (command, option),
                   option in commands.get(command, []) + globals_, line)
        shown.setdefault(command, set()).update(re.findall(OPTION, " ".join(words[1:])))
    # Options named in the prose, in backticks.
    for quoted in re.findall(r"`([^`]*)`", prose):
        if re.match(r"\s*(bmpx\s|-)", quoted):
            named.update(re.findall(OPTION, quoted))
    every = set(globals_).union(*commands.values())
    for option in sorted(named - every):
        expect("the page's %s is bmpx's" % option, False, "no command takes it")

    for command, options in commands.items():
        expect("the page shows bmpx " + command, command in shown, sorted(shown))
        for option in options:
            expect("the page names %s %s" % (command, option),
                   option in shown.get(command, set()) or option in named, command)
    for option in global_options(text):
        expect("the page names " + option, option in named or any(
            option in s for s in shown.values()), option)
    return finish()


if __name__ == "__main__":
    sys.exit(main())
