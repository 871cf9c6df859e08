#!/usr/bin/env python3
"""The real program on a private X server, driven with real X input: where
its window appears, moving it with the mouse and the keyboard, the settings
dialog, the save prompt and what lands in the profile; with the behaviours
every backend shares (behaviours.py).

Usage: program_test.py BINARY [unittest arguments, e.g. -k FirstStart]
       program_test.py --list   (one test name a line, for CTest)"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from behaviours import Behaviours  # noqa: E402
from harness import CLOSE, LONG, SCREEN_H, START, Desktop, pack_record, test_main  # noqa: E402

BINARY = None


class ProgramTest(Behaviours, unittest.TestCase):
    def desktop(self, **kw):
        d = Desktop(BINARY, **kw)
        self.addCleanup(d.close)
        d.start_xvfb()
        return d

    def assert_dialog_of_main(self, d, dlg):
        # Modal to the main window: a window manager keeps it above and
        # leaves it off the task list.
        props = d.xprop(dlg)
        self.assertIn("WM_TRANSIENT_FOR(WINDOW): window id # 0x%x" % d.main, props)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", props)

    def test_FirstStartPutsTheClientAtTheLowerLeftCorner(self):
        d = self.desktop(cookies=LONG)
        win = d.start()
        x, y, w, h = d.wait_for(lambda: d.geometry(win), "geometry")
        # The client's lower-left corner is the screen's; the one-pixel frame
        # border lies just outside the screen, left and below.
        self.assertEqual(x, -1)
        self.assertEqual(y + h, SCREEN_H + 1)
        self.assertGreater(w, 200)
        self.assertGreater(h, 8)
        d.wait_for(lambda: d.ink(win) > 100, "a saying in the window", timeout=35)
        # Nothing changed: the end asks nothing and stores nothing.
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertIsNone(d.stored_record())

    def test_RestartUsesTheStoredPosition(self):
        d = self.desktop(cookies=LONG, record=pack_record(x=200, y=300))
        win = d.start()
        self.assertEqual(d.lower_left(win), (200, 300))
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual((d.stored_record()["x"], d.stored_record()["y"]), (200, 300))

    def test_DragMovesTheWindowAndCloseWithYesStoresThePosition(self):
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        win = d.start()
        x0, y0, w, h = d.geometry(win)
        d.drag(x0 + w // 2, y0 + h // 2,
               [(x0 + w // 2 + 15 * step, y0 + h // 2 - 20 * step) for step in range(1, 11)])
        d.wait_for(lambda: d.geometry(win)[:2] == (x0 + 150, y0 - 200), "the window to move")
        moved = d.lower_left(win)
        self.assertEqual(moved, (START[0] + 150, START[1] + 200))

        dlg = d.open_dialog()
        d.click_dialog(dlg, *CLOSE)
        box = d.wait_new_window("the save prompt")
        d.answer(box, yes=True)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        rec = d.stored_record()
        self.assertIsNotNone(rec)
        self.assertEqual((rec["x"], rec["y"]), moved)

    def test_AltF7ThenArrowsAndEnterMoveTheWindow(self):
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        win = d.start()
        d.keys("Alt_L+F7")
        d.sync()
        d.keys("Right", "Right", "Right", "Up", "Up")
        d.keys("Return")
        # Eight pixels a step.
        d.wait_for(lambda: d.lower_left(win) == (START[0] + 24, START[1] + 16),
                   "the window to move by the arrow steps")
        # Alt+F7 pressed but not released yet does not start a move, nor
        # does F7 without Alt.
        d.keys("F7", "Left", "Return")
        d.sync()
        self.assertEqual(d.lower_left(win), (START[0] + 24, START[1] + 16))

    def test_FontTooLargeForTheScreenIsMadeToFitIt(self):
        # A large font at a high resolution would make a window many times
        # the screen's width (whose size then wraps round to a sliver).
        for dpi in (96, 960):
            with self.subTest(dpi=dpi):
                d = self.desktop(cookies=LONG, dpi=dpi)
                d.env["TIRVASOL_FONT"] = "Sans 200"
                win = d.start()
                x, y, w, h = d.wait_for(lambda: d.geometry(win), "geometry")
                border = max(1, dpi // 96)
                self.assertLessEqual(w, 1024 + 2 * border, (x, y, w, h))
                self.assertLessEqual(h, SCREEN_H + 2 * border, (x, y, w, h))
                self.assertGreater(w, 1024 // 2, (x, y, w, h))
                self.assertGreater(h, 2 * border + 8, (x, y, w, h))
                self.assertGreaterEqual(x, -border)
                self.assertGreaterEqual(y, -border)
                d.wait_for(lambda: d.ink(win) > 100, "a saying in the window", timeout=35)
                self.assertIn("too large for the screen", d.stderr())
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

if __name__ == "__main__":
    BINARY, = test_main([ProgramTest], __doc__, 1)
    unittest.main(verbosity=2)
