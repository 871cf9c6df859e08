#!/usr/bin/env python3
"""The include check on a small tree with one include of each wrong kind
(and right ones beside them): each wrong one is reported, nothing else."""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = sys.argv[1]
out = subprocess.run([sys.executable, script, os.path.join(here, "layers")], capture_output=True, text=True)
want = {
    "platform/graphics/up.cpp:3: the graphics layer includes platform/wm/wm.h of the higher wm layer",
    "platform/kernel/sibling.cpp:2: the kernel layer includes platform/profile/profile.h of the profile layer on its own level",
    "platform/display/x11/other.cpp:3: the x11 backend includes the headless backend (platform/display/headless/headless.h)",
    "shell/client.cpp:3: the program includes platform/wm/wm.h; it may use only platform/api.h and platform/resources.h",
}
got = set(out.stdout.splitlines())
ok = out.returncode == 1 and got == want
if not ok:
    print("exit code", out.returncode)
    print("missing:", sorted(want - got))
    print("unexpected:", sorted(got - want))
sys.exit(0 if ok else 1)
