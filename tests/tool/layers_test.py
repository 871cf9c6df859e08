#!/usr/bin/env python3
"""The layer check on small fixtures with one use of each wrong kind (and
right ones beside them): each wrong one is reported, nothing else.

usage: layers_test.py CHECK                       the source tree in layers/
       layers_test.py CHECK --nm NM --lib ...     the libraries built from layers/link/"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
script = sys.argv[1]
if len(sys.argv) > 2:
    args = sys.argv[2:]
    libs = {a.partition("=")[0]: os.path.basename(a.partition("=")[2]) for a in args if "=" in a}
    want = {
        "%s: the window layer links FixtureMessageBox(int, char const*) (%s) of the higher dialog layer" % (libs["window"], libs["dialog"]),
        "%s: the x11 backend links the headless backend (FixtureHeadlessSurface() (%s))"
        % (libs["display/x11"], libs["display/headless"]),
    }
else:
    args = [os.path.join(here, "layers")]
    want = {
        "platform/graphics/up.cpp:3: the graphics layer includes platform/window/window.h of the higher window layer",
        "platform/kernel/sibling.cpp:2: the kernel layer includes platform/graphics/canvas.h of the graphics layer on its own level",
        "platform/display/x11/other.cpp:3: the x11 backend includes the headless backend (platform/display/headless/headless.h)",
        "shell/client.cpp:3: the program includes platform/window/window.h; it may use only platform/api.h and platform/resources.h",
        "platform/window/defproc.cpp:8: the window layer calls WinMessageBox (platform/dialog/msgbox.cpp) of the higher dialog layer",
        "bench/reach.cpp:2: includes platform/window/state.h, which is private to platform/window/",
        "platform/api.h:7: WinDefWindowProc is defined in platform/window/defproc.cpp, not in platform/window/queue.cpp as its group says",
    }
out = subprocess.run([sys.executable, script] + args, capture_output=True, text=True)
got = set(out.stdout.splitlines())
ok = out.returncode == 1 and got == want
if not ok:
    print("exit code", out.returncode, out.stderr)
    print("missing:", sorted(want - got))
    print("unexpected:", sorted(got - want))
sys.exit(0 if ok else 1)
