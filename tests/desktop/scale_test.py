#!/usr/bin/env python3
"""The program's Wayland backend at fractional scales, on the small test
compositor of wayland/test_compositor.cpp: none of the distribution's
compositors offers wp_fractional_scale_v1. The compositor tells what each
surface committed (role, buffer size and scale, viewport destination) and
gives its last buffer as a picture; with a seat it takes a pointer moved
and pressed by commands.

Usage: scale_test.py BINARY COMPOSITOR [unittest arguments]
       scale_test.py --list   (one test name a line, for CTest)"""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import cookie_file, dark, die_with_parent, parse_ppm, test_main  # noqa: E402

BINARY = None
COMPOSITOR = None
MODE = "1536x1152"  # 1024x768 logical at 1.5, 768x576 at 2
# One short saying: its ink is one line of text, well inside the window.
SAYING = [b"Measure twice, cut once."]


class Session:
    """The test compositor (in its own runtime folder) and the program on it;
    everything is stopped by the test's clean-up."""

    def __init__(self, test, scale=120, fractional=True, seat=False):
        self.test = test
        self.tmp = tempfile.mkdtemp(prefix="tirvasol-scale-")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.work = os.path.join(self.tmp, "work")
        os.mkdir(self.work)
        with open(os.path.join(self.work, "TIRVASOL.DAT"), "wb") as f:
            f.write(cookie_file(SAYING))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        args = [COMPOSITOR, "--mode", MODE, "--scale", str(scale)] + ([] if fractional else ["--no-fractional"]) + (
            ["--seat"] if seat else [])
        self.server = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                       preexec_fn=die_with_parent)
        self.proc = None
        test.addCleanup(self.close)
        ready = self.read_line().split()
        if ready[:1] != ["ready"]:
            raise AssertionError("the compositor did not start: %r" % ready)
        env.update(WAYLAND_DISPLAY=ready[1], HOME=self.tmp, USER_INI=os.path.join(self.tmp, "profile.db"),
                   TIRVASOL_BACKEND="wayland")
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([BINARY], cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err, preexec_fn=die_with_parent)

    def read_line(self, timeout=30):
        if not select.select([self.server.stdout], [], [], timeout)[0]:
            raise AssertionError("the compositor did not answer within %d s" % timeout)
        return self.server.stdout.readline().decode()

    def ask(self, command):
        self.server.stdin.write(command.encode() + b"\n")
        self.server.stdin.flush()
        return self.read_line().strip()

    def state(self):
        return json.loads(self.ask("surfaces"))

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for(self, cond, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            state = self.state()
            if state["errors"]:
                raise AssertionError("protocol errors while waiting for %s: %r" % (what, state["errors"]))
            last = cond(state)
            if last:
                return last
            if self.proc.poll() is not None:
                raise AssertionError("the program ended (%s) while waiting for %s; stderr: %s"
                                     % (self.proc.returncode, what, self.stderr()))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; last state: %r" % (what, state))
            time.sleep(0.05)

    def main(self, state, buffer_per_logical=None, layer=1):
        """The main window (a layer surface on the bottom layer) once it has
        a buffer, and, given BUFFER_PER_LOGICAL, its buffer at that many
        pixels a logical one."""
        for s in state["surfaces"]:
            if s["role"] != "layer" or s["layer"] != layer or not s["buffer"][0]:
                continue
            if buffer_per_logical is None:
                return s
            k = buffer_per_logical
            size = s["viewport"] or [s["buffer"][0] // s["scale"], s["buffer"][1] // s["scale"]]
            if s["buffer"] == [int(size[0] * k + 0.5), int(size[1] * k + 0.5)] and s["size"] == size:
                return s
        return None

    def dialog(self, state, buffer_per_logical):
        """The settings dialog (on the top layer), as main() finds the main window."""
        return self.main(state, buffer_per_logical, layer=2)

    def pointer(self, *commands):
        for c in commands:
            self.test.assertEqual(self.ask(c), "ok", c)

    def drag(self, x0, y0, x1, y1, steps=6):
        """A button-1 drag on the output, in logical pixels."""
        self.pointer("pointer %g %g" % (x0, y0), "press 272")
        for i in range(1, steps + 1):
            self.pointer("pointer %g %g" % (x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps))
        self.pointer("release 272")

    def ink(self, surface):
        """The box of the dark pixels inside the window's border, in buffer
        pixels: (x, y, w, h)."""
        path = os.path.join(self.tmp, "surface.ppm")
        self.test.assertEqual(self.ask("dump %d %s" % (surface["id"], path)), "ok")
        with open(path, "rb") as f:
            img = parse_ppm(f.read())
        xs, ys = [], []
        m = 4  # past the border at any scale here
        for y in range(m, img.height - m):
            for x in range(m, img.width - m):
                if dark(*img.pixel(x, y)):
                    xs.append(x)
                    ys.append(y)
        self.test.assertTrue(xs, "no text in the window")
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        if self.server.poll() is None:
            try:
                self.ask("quit")
                self.server.wait(10)
            except (AssertionError, OSError, subprocess.TimeoutExpired):
                self.server.kill()
                self.server.wait(5)
        self.server.stdin.close()
        self.server.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class FractionalScaleTest(unittest.TestCase):
    def assertAbout(self, value, want, what, slack):
        self.assertTrue(abs(value - want) <= slack * want, "%s: %r, want about %r" % (what, value, want))

    def assertTextScaled(self, ink, ink1, k, what):
        """The saying's ink (x, y, w, h) is K times as large as INK1 at scale
        1: its width closely, its height within the hinting's rounding (an
        11-pixel line is 18 at 1.5 and 25 at 2)."""
        self.assertAbout(ink[2], k * ink1[2], "the text's width %s against %r at 1" % (what, ink1), 0.08)
        self.assertAbout(ink[3], k * ink1[3], "the text's height %s against %r at 1" % (what, ink1), 0.25)

    def assertSameLogicalSize(self, main, one):
        # The window's width follows its font's line width, which hinting
        # makes a little wider than the scale at 1.5.
        self.assertAbout(main["size"][0], one["size"][0], "the logical width", 0.06)
        self.assertAbout(main["size"][1], one["size"][1], "the logical height", 0.06)

    def test_AtOneAndAHalfTheBufferIsTheLogicalSizeTimesTheScaleAndTheTextGrows(self):
        # The compositor's output has integer scale 2 and prefers 1.5: the
        # window ends at 1.5, its buffer at scale 1 with the logical size as
        # the viewport's destination, and the saying drawn 1.5 times as large
        # as at scale 1.
        seen = {}
        for scale in (120, 180):
            s = Session(self, scale)
            main = s.wait_for(lambda st: s.main(st, scale / 120), "the main window at %d/120" % scale)
            self.assertEqual(main["scale"], 1, main)
            self.assertEqual(main["viewport"], main["size"], main)
            self.assertEqual(main["anchor"], 6, main)  # bottom and left
            seen[scale] = main, s.ink(main)
            s.close()
        (one, ink1), (half, ink15) = seen[120], seen[180]
        self.assertTextScaled(ink15, ink1, 1.5, "at 1.5")
        # Logically the same window, at the same corner.
        self.assertSameLogicalSize(half, one)
        self.assertEqual(half["margin"][2:], one["margin"][2:])

    def test_APreferredScaleChangedWhileRunningIsFollowed(self):
        # The main window and the dialog open beside it follow 1 -> 1.5 -> 2,
        # each logically the same size, the saying growing with the scale.
        s = Session(self, 120, seat=True)
        first = s.wait_for(lambda st: s.main(st, 1), "the main window at scale 1")
        ink = s.ink(first)
        w, h = first["size"]
        s.pointer("pointer %g %g" % (w / 2, 1152 - first["margin"][2] - h / 2), "press 273", "release 273")
        dialog = s.wait_for(lambda st: s.dialog(st, 1), "the dialog at scale 1")
        for scale in (180, 240):
            self.assertEqual(s.ask("scale %d" % scale), "ok")
            main = s.wait_for(lambda st: s.main(st, scale / 120), "the main window at %d/120" % scale)
            self.assertTextScaled(s.ink(main), ink, scale / 120, "at %d/120" % scale)
            self.assertSameLogicalSize(main, first)
            self.assertSameLogicalSize(s.wait_for(lambda st: s.dialog(st, scale / 120), "the dialog"), dialog)

    def test_PointerPositionsAreLogicalPixelsAtTheFractionalScale(self):
        # A drag at 1.5 moves the window by as many logical pixels as the
        # pointer went (the margins are logical), and a right click on it
        # opens the dialog on the top layer.
        s = Session(self, 180, seat=True)
        main = s.wait_for(lambda st: s.main(st, 1.5), "the main window at 1.5")
        w, h = main["size"]
        left, bottom = main["margin"][3], main["margin"][2]
        x, y = left + w / 2, 768 - bottom - h / 2  # its middle; the output is 768 logical pixels high
        s.drag(x, y, x + 40, y - 20)
        moved = s.wait_for(lambda st: [m for m in [s.main(st, 1.5)] if m and m["margin"] != main["margin"]],
                           "the window moved")[0]
        self.assertLessEqual(abs(moved["margin"][3] - (left + 40)), 1, moved)
        self.assertLessEqual(abs(moved["margin"][2] - (bottom + 20)), 1, moved)
        w, h = moved["size"]
        x, y = moved["margin"][3] + w - 3, 768 - moved["margin"][2] - h / 2  # near its right edge
        s.pointer("pointer %g %g" % (x, y), "press 273", "release 273")
        dialog = s.wait_for(lambda st: s.dialog(st, 1.5), "the dialog at 1.5")
        self.assertEqual(dialog["viewport"], dialog["size"], dialog)

    def test_WithoutTheProtocolsTheIntegerScaleIsTheBuffersScale(self):
        # Output scale 2 without the viewporter and fractional scale: the
        # buffer carries scale 2, has no viewport, and is twice the
        # logical size (an even size, as the protocol asks).
        s = Session(self, 240, fractional=False)
        main = s.wait_for(lambda st: s.main(st, 2), "the main window at buffer scale 2")
        self.assertEqual((main["scale"], main["viewport"], main["fractional"]), (2, None, False), main)
        one = Session(self, 120, fractional=False)
        plain = one.wait_for(lambda st: one.main(st, 1), "the main window at scale 1")
        self.assertEqual((plain["scale"], plain["viewport"]), (1, None), plain)
        self.assertTextScaled(s.ink(main), one.ink(plain), 2, "at 2")
        self.assertSameLogicalSize(main, plain)


if __name__ == "__main__":
    BINARY, COMPOSITOR = test_main([FractionalScaleTest], __doc__, 2)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main(verbosity=2)
