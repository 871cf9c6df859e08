#!/usr/bin/env python3
"""Checks that includes follow the layers of the platform.

Inside platform/, a file may include headers of its own layer and of the
layers below it, never of a layer above it or of another layer on the same
level. A display backend folder (display/x11/, display/headless/) may use the
rest of the display layer but not another backend; only display/ itself (the
backend list) includes the backends. The program half (shell/, cookie/,
settings/, resources/) includes only platform/api.h and platform/resources.h
of the platform.

usage: check-layers.py [ROOT]    (ROOT: the source tree, default: this one)
Prints one line per wrong include and exits 1 when there is any."""

import os
import re
import sys

# Layers from the bottom up; layers on one level do not include each other.
LEVELS = [
    ["graphics", "kernel", "profile"],
    ["look"],
    ["display"],
    ["wm"],
    ["controls"],
    ["dialog"],
    ["a11y"],
    ["session"],  # the files directly in platform/: WinInitialize wires the layers
]
LEVEL = {name: i for i, names in enumerate(LEVELS) for name in names}
# Headers of the platform that everyone may include.
OPEN = {"platform/api.h", "platform/resources.h"}
PROGRAM = ["shell", "cookie", "settings", "resources"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".cpp", ".h", ".hpp", ".cc", ".c")


def layer_of(path):
    """(layer, backend) of a path below platform/, e.g. ("display", "x11")."""
    parts = path.split("/")
    if parts[0] != "platform":
        return None, None
    if len(parts) == 2:
        return "session", None
    layer = parts[1]
    backend = parts[2] if layer == "display" and len(parts) > 3 else None
    return layer, backend


def check_platform_file(rel, included):
    if included in OPEN or not included.startswith("platform/"):
        return None
    mine, my_backend = layer_of(rel)
    theirs, their_backend = layer_of(included)
    if mine not in LEVEL:
        return "%s is in no known layer" % rel
    if theirs not in LEVEL:
        return "includes %s, which is in no known layer" % included
    if mine == theirs:
        if mine == "display" and their_backend and my_backend != their_backend and my_backend is not None:
            return "the %s backend includes the %s backend (%s)" % (my_backend, their_backend, included)
        return None
    if LEVEL[theirs] > LEVEL[mine]:
        return "the %s layer includes %s of the higher %s layer" % (mine, included, theirs)
    if LEVEL[theirs] == LEVEL[mine]:
        return "the %s layer includes %s of the %s layer on its own level" % (mine, included, theirs)
    return None


def check_program_file(rel, included):
    if included.startswith("platform/") and included not in OPEN:
        return "the program includes %s; it may use only %s" % (included, " and ".join(sorted(OPEN)))
    return None


def files_below(root, top):
    base = os.path.join(root, top)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for f in sorted(filenames):
            if f.endswith(SOURCES):
                full = os.path.join(dirpath, f)
                yield os.path.relpath(full, root).replace(os.sep, "/"), full


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = []
    for top, check in [("platform", check_platform_file)] + [(p, check_program_file) for p in PROGRAM]:
        for rel, full in files_below(root, top):
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    problem = check(rel, m.group(1))
                    if problem:
                        problems.append("%s:%d: %s" % (rel, number, problem))
    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d include(s) against the layers" % len(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
