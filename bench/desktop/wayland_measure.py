#!/usr/bin/env python3
"""The Wayland backend beside the X11 one: peak resident memory (VmHWM) once
the window shows and after a short idle period, and the time from exec to
the first saying: on Wayland until the program has committed its first
buffer (its protocol log, WAYLAND_DEBUG, polled every millisecond); on X11
until the window shows ink (screenshots polled, which adds up to one
screenshot's time). bench/desktop/measure.py has the exact X11 figure.

usage: wayland_measure.py BINARY POINTER_DEVICE [--starts 5] [--idle 3]"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "desktop"))
import wayland_test  # noqa: E402
from harness import LONG, Desktop  # noqa: E402


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Quiet(unittest.TestCase):
    def runTest(self):
        pass


def wayland_run(idle):
    t = Quiet()
    s = wayland_test.Session(t, env={"WAYLAND_DEBUG": "1"})
    s.stderr_path = os.path.join(s.tmp, "stderr.txt")
    start = time.monotonic()
    with open(s.stderr_path, "wb") as err:
        s.proc = subprocess.Popen([wayland_test.BINARY], cwd=s.work, env=s.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=err)
    while True:
        with open(s.stderr_path, "rb") as f:
            log = f.read()
        # The first surface that is given a buffer and committed (its
        # object number depends on the globals the compositor offers).
        attach = re.search(rb"(wl_surface@\d+)\.attach\(wl_buffer", log)
        if attach and log.find(attach.group(1) + b".commit()", attach.end()) >= 0:
            break
        if time.monotonic() - start > 30:
            raise SystemExit("no first paint on Wayland")
        time.sleep(0.001)
    paint = time.monotonic() - start
    hwm_start = status_kb(s.proc.pid, "VmHWM")
    time.sleep(idle)
    hwm = status_kb(s.proc.pid, "VmHWM")
    t.doCleanups()
    return paint, hwm_start, hwm


def x11_run(binary, idle):
    with Desktop(binary, cookies=LONG, wm="openbox") as d:
        start = time.monotonic()
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 50, "the first saying")
        paint = time.monotonic() - start
        hwm_start = status_kb(d.proc.pid, "VmHWM")
        time.sleep(idle)
        hwm = status_kb(d.proc.pid, "VmHWM")
        return paint, hwm_start, hwm


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("pointer_device")
    ap.add_argument("--starts", type=int, default=5)
    ap.add_argument("--idle", type=float, default=3)
    args = ap.parse_args()
    wayland_test.BINARY = os.path.abspath(args.binary)
    wayland_test.POINTER_DEVICE = os.path.abspath(args.pointer_device)
    for name, run in [("wayland (sway, layer shell)", lambda: wayland_run(args.idle)),
                      ("x11 (Xvfb, openbox)", lambda: x11_run(args.binary, args.idle))]:
        results = [run() for _ in range(args.starts)]
        print("%-28s first paint median %.0f ms; VmHWM at start %d KiB, after idle %d KiB (medians of %d)"
              % (name, 1000 * statistics.median(r[0] for r in results),
                 statistics.median(r[1] for r in results), statistics.median(r[2] for r in results), args.starts))


if __name__ == "__main__":
    main()
