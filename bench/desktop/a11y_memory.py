#!/usr/bin/python3
"""Peak memory (VmHWM) of tirvasol with and without assistive technology,
each run under its own private Xvfb:

  before      a build without the accessibility layer (--before BINARY), no
              session bus
  no bus      no session bus: nothing is asked, the bridge is not loaded
  not enabled a session bus with the AT-SPI bus launcher, IsEnabled false:
              the session bus is asked once, the bridge is not loaded
  enabled     IsEnabled true: the bridge is loaded and the application
              registered, nobody reads it
  read        as enabled, and a client (pyatspi) has read the whole tree of
              the main window and the settings dialog and listens to every
              event, as a screen reader does

Each case: start, let it run 4 s (ticks every second), read VmHWM; the median
of --runs runs (5 by default; the reading case runs once, since pyatspi
stays on the first bus it meets).

usage: a11y_memory.py [--binary build/tirvasol] [--before OTHER] [--runs 5]"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "a11y"))
from harness import Desktop, Events, Session, atspi, pack_record, status_kb, walk  # noqa: E402
import atspi_test  # noqa: E402

SAYINGS = [b"Saying number %d, long enough to be a real one" % i for i in range(40)]


def run_once(binary, case):
    d = Desktop(binary, cookies=SAYINGS, record=pack_record(x=100, y=100, refresh=1000))
    session = None
    try:
        d.start_xvfb()
        for k in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
            d.env.pop(k, None)
        if case in ("not enabled", "enabled", "read"):
            session = Session(d, enabled=case != "not enabled")
        d.start()
        if case == "read":
            pyatspi = atspi(d)
            events = Events(pyatspi, "object", "window", "focus")
            app = AtspiReader().application(d, pyatspi)
            list(walk(app))
            x, y, w, h = d.geometry(d.main)
            d.click(x + w // 2, y + h // 2, button=3)
            d.wait_new_window("the settings dialog")
            events.pump(0.5)
            for o in walk(app):
                o.getState()
                o.name
            d.keys("Escape")
            events.pump(3.0)
        else:
            time.sleep(4.0)
        return status_kb(d.proc.pid, "VmHWM")
    finally:
        if session:
            session.close()
        d.close()


class AtspiReader(atspi_test.AtspiTest):
    def __init__(self):
        super().__init__("test_ApplicationFrameAndSayingChangeAtATick")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default="build/tirvasol")
    ap.add_argument("--before")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    cases = [("before", args.before)] if args.before else []
    cases += [(c, args.binary) for c in ("no bus", "not enabled", "enabled")]
    results = {}
    for name, binary in cases:
        results[name] = [run_once(binary, "no bus" if name == "before" else name) for _ in range(args.runs)]
    # pyatspi binds to the first bus it meets: one reading run per process.
    results["read"] = [run_once(args.binary, "read")]
    for name, values in results.items():
        print("%-12s median %6d kB   runs %s" % (name, statistics.median(values), values))


if __name__ == "__main__":
    main()
