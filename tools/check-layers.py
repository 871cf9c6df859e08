#!/usr/bin/env python3
"""Checks that includes, calls and links follow the layers of the platform.

Inside platform/, a file may include headers of its own layer and of the
layers below it, never of a layer above it or of another layer on the same
level. A display backend folder (display/x11/, display/headless/) may use the
rest of the display layer but not another backend; only display/ itself (the
backend list) includes the backends. The program half (shell/, cookie/,
settings/, resources/) includes only platform/api.h and platform/resources.h
of the platform. A header that says it is shared by its own source files
only is included from its own folder alone, anywhere in the tree.

Every layer sees platform/api.h, so an include cannot tell that the window
layer calls WinMessageBox of the dialog layer above it. The calls are
checked too: each function of api.h belongs to the layer whose file defines
it, and a platform file may name it only when that layer is its own or lies
below its own. api.h groups its functions under headings that name the file
defining them; a function that another file defines is reported, so that the
heading never sends a reader to the wrong file.

With --lib, the built libraries are checked instead: each layer's library
may leave undefined only what its own layer, the layers below it or a
library outside the platform define (read with nm).

usage: check-layers.py [ROOT]    (ROOT: the source tree, default: this one)
       check-layers.py [--nm NM] --lib LAYER=ARCHIVE...
                                 (LAYER: a layer name, or display/BACKEND)
Prints one line per wrong include, call or link and exits 1 when there is any."""

import os
import re
import subprocess
import sys

# Layers from the bottom up; layers on one level do not include each other.
LEVELS = [
    ["graphics", "kernel"],
    ["profile"],  # shows paths as the kernel does
    ["look"],
    ["display"],
    ["window"],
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
# Folders whose files may include a private header: every other one of the
# tree but the build folders and this check's own fixtures.
OTHERS = ["bench", "tests", "tools"]
FIXTURES = "tests/tool/layers"
PRIVATE = re.compile(r"shared by its (own )?source files only")
API = "platform/api.h"
API_NAME = re.compile(r"\b((?:Win|Gpi|Dos|Prf)[A-Z]\w*)\s*\(")
NM_LINE = re.compile(r"^\s*(?:[0-9a-fA-F]+\s+)?([A-Za-z])\s+(.+)$")
# Comments and literals, whose words are no calls.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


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


def against_layers(mine, my_backend, theirs, their_backend, verb, what):
    """Why a use of `what` of layer `theirs` from layer `mine` is wrong, or None."""
    if mine == theirs:
        if mine == "display" and their_backend and my_backend != their_backend and my_backend is not None:
            return "the %s backend %s the %s backend (%s)" % (my_backend, verb, their_backend, what)
        return None
    if LEVEL[theirs] > LEVEL[mine]:
        return "the %s layer %s %s of the higher %s layer" % (mine, verb, what, theirs)
    if LEVEL[theirs] == LEVEL[mine]:
        return "the %s layer %s %s of the %s layer on its own level" % (mine, verb, what, theirs)
    return None


def check_platform_file(rel, included):
    if included in OPEN or not included.startswith("platform/"):
        return None
    mine, my_backend = layer_of(rel)
    theirs, their_backend = layer_of(included)
    if mine not in LEVEL:
        return "%s is in no known layer" % rel
    if theirs not in LEVEL:
        return "includes %s, which is in no known layer" % included
    return against_layers(mine, my_backend, theirs, their_backend, "includes", included)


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


def read(full):
    with open(full, encoding="utf-8", errors="replace") as f:
        return f.read()


def without_noise(text):
    """The text with comments and string and character literals blanked out,
    line breaks kept, so that line numbers stay."""
    return NOISE.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def private_headers(root):
    """Headers that say they are private: {path: its folder}."""
    found = {}
    for rel, full in files_below(root, "platform"):
        if rel.endswith((".h", ".hpp")) and PRIVATE.search("".join(read(full).splitlines(True)[:3])):
            found[rel] = rel.rsplit("/", 1)[0] + "/"
    return found


def api_owners(root):
    """Each function of api.h and the file of the platform that defines it: a
    line at the left margin that names it and ends no declaration."""
    api = os.path.join(root, API)
    if not os.path.exists(api):
        return {}
    names = set(API_NAME.findall(without_noise(read(api))))
    owners = {}
    for rel, full in files_below(root, "platform"):
        if not rel.endswith((".cpp", ".cc", ".c")):
            continue
        for line in without_noise(read(full)).splitlines():
            if not line[:1].isalpha() or line.rstrip().endswith(";") or line.startswith(("return", "else")):
                continue
            for name in API_NAME.findall(line):
                if name in names and not line.startswith(name):
                    owners.setdefault(name, rel)
    return owners


GROUP_FILE = re.compile(r"^//.*\(([\w/]+\.(?:cpp|cc|c))\b")


def check_groups(root, owners):
    """Functions of api.h that a group heading places in a file (a comment
    such as `// Timers (window/timers.cpp).`) but another file defines, so that
    the heading sends a reader to the wrong file."""
    problems = []
    api = os.path.join(root, API)
    if not os.path.exists(api):
        return problems
    group = None
    for number, line in enumerate(read(api).splitlines(), 1):
        m = GROUP_FILE.match(line)
        if m:
            group = "platform/" + m.group(1)
            continue
        if group is None or line.lstrip().startswith("//"):
            continue
        for name in API_NAME.findall(without_noise(line)):
            if name in owners and owners[name] != group:
                problems.append("%s:%d: %s is defined in %s, not in %s as its group says"
                                % (API, number, name, owners[name], group))
    return problems


def check_calls(root, owners):
    """Platform files that name an API function of a layer they may not use."""
    problems = []
    if not owners:
        return problems
    word = re.compile(r"\b(" + "|".join(sorted(owners)) + r")\b")
    for rel, full in files_below(root, "platform"):
        mine, my_backend = layer_of(rel)
        if mine not in LEVEL:
            continue
        for number, line in enumerate(without_noise(read(full)).splitlines(), 1):
            for name in sorted(set(word.findall(line))):
                theirs, their_backend = layer_of(owners[name])
                if theirs not in LEVEL:
                    continue
                problem = against_layers(mine, my_backend, theirs, their_backend, "calls",
                                         "%s (%s)" % (name, owners[name]))
                if problem:
                    problems.append("%s:%d: %s" % (rel, number, problem))
    return problems


def check_sources(root):
    problems = []
    private = private_headers(root)
    tops = [("platform", check_platform_file)] + [(p, check_program_file) for p in PROGRAM]
    tops += [(o, None) for o in OTHERS]
    for top, check in tops:
        for rel, full in files_below(root, top):
            if rel.startswith(FIXTURES + "/"):
                continue
            for number, line in enumerate(read(full).splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = m.group(1)
                problem = check(rel, included) if check else None
                if not problem and included in private and not rel.startswith(private[included]):
                    problem = "includes %s, which is private to %s" % (included, private[included])
                if problem:
                    problems.append("%s:%d: %s" % (rel, number, problem))
    owners = api_owners(root)
    return problems + check_calls(root, owners) + check_groups(root, owners)


def symbols(nm, archive):
    """(defined, undefined) global symbols of a static library, demangled.
    Weak definitions (inline functions, templates) are left out: every user
    has its own copy."""
    out = subprocess.run([nm, "-g", "-C", archive], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("check-layers: %s cannot read %s: %s" % (nm, archive, out.stderr.strip()))
    defined, undefined = set(), set()
    for line in out.stdout.splitlines():
        # "VALUE TYPE NAME", without a value for undefined symbols; a
        # demangled name holds spaces.
        m = NM_LINE.match(line)
        if not m:
            continue
        kind, name = m.group(1), m.group(2)
        if kind == "U":
            undefined.add(name)
        elif kind in "TDBRGSu":
            defined.add(name)
    return defined, undefined - defined


def check_links(nm, libs):
    """Each layer's library against the libraries of the layers it may use."""
    problems = []
    table = []
    for spec in libs:
        layer, _, archive = spec.partition("=")
        name, _, backend = layer.partition("/")
        if name not in LEVEL or not archive:
            raise SystemExit("check-layers: --lib %s: give LAYER=ARCHIVE with a known layer" % spec)
        table.append((name, backend or None, archive) + symbols(nm, archive))
    for mine, my_backend, archive, _, undefined in table:
        for theirs, their_backend, other, defined, _ in table:
            if other == archive:
                continue
            for sym in sorted(undefined & defined):
                problem = against_layers(mine, my_backend, theirs, their_backend, "links",
                                         "%s (%s)" % (sym, os.path.basename(other)))
                if problem:
                    problems.append("%s: %s" % (os.path.basename(archive), problem))
    return problems


def main(argv):
    nm, libs, rest = "nm", [], []
    i = 0
    while i < len(argv):
        if argv[i] in ("--nm", "--lib") and i + 1 < len(argv):
            if argv[i] == "--nm":
                nm = argv[i + 1]
            else:
                libs.append(argv[i + 1])
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    if libs:
        problems, what = check_links(nm, libs), "link(s)"
    else:
        root = rest[0] if rest else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        problems, what = check_sources(root), "include(s) or call(s)"
    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d %s against the layers" % (len(problems), what), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
