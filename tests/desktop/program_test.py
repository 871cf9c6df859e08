#!/usr/bin/env python3
"""The real program on a private X server, driven with real X input: where
its window appears, moving it with the mouse and the keyboard, the settings
dialog, the save prompt and what lands in the profile.

Usage: program_test.py BINARY [unittest arguments, e.g. -k FirstStart]
       program_test.py --list   (one test name a line, for CTest)"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (CANCEL, CLOSE, LONG, OK, REVERSE, SCREEN_H, SHORT, START, Desktop,  # noqa: E402
                     cookie_file, pack_record, test_main)

BINARY = None


class ProgramTest(unittest.TestCase):
    def desktop(self, **kw):
        d = Desktop(BINARY, **kw)
        self.addCleanup(d.close)
        d.start_xvfb()
        return d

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

    def test_DoubleClickAndRightClickOpenTheDialog(self):
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        d.start()
        for how in ("double", "right"):
            dlg = d.open_dialog(how)
            self.assertEqual(d.lower_left(d.main), START, how)
            # Modal to the main window: a window manager keeps it above and
            # leaves it off the task list.
            props = d.xprop(dlg)
            self.assertIn("WM_TRANSIENT_FOR(WINDOW): window id # 0x%x" % d.main, props)
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", props)
            d.click_dialog(dlg, *CANCEL)
            d.wait_gone(dlg, "the dialog to close after Cancel (%s)" % how)
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["x"], START[0])

    def test_NewFileNameAndOkSwitchTheSayings(self):
        d = self.desktop(cookies=LONG, files={"OTHER.DAT": cookie_file(SHORT)},
                         record=pack_record(x=START[0], y=START[1], refresh=1000))
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 200, "a long saying")
        dlg = d.open_dialog()
        # The focus starts in the file-name field.
        d.keys("End", *["BackSpace"] * 12)
        d.type("OTHER.DAT")
        d.click_dialog(dlg, *OK)
        d.wait_gone(dlg, "the dialog to close after OK")
        d.wait_for(lambda: 0 < d.ink(win) < 60, "a saying from the other file")
        # The name changed: the end asks; No keeps the stored record as it was.
        d.terminate()
        box = d.wait_new_window("the save prompt")
        d.answer(box, yes=False)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["name"], b"TIRVASOL.DAT")

    def test_TypedNonAsciiNameReachesTheFileAndTheProfile(self):
        # Typed text arrives as UTF-8 and must land in the name unchanged,
        # each character once. (Lower case: xdotool types a capital letter
        # outside the keyboard map as a small one.)
        name = "crème-brûlée.dat"
        d = self.desktop(cookies=LONG, files={name: cookie_file(SHORT)},
                         record=pack_record(x=START[0], y=START[1], refresh=1000))
        d.add_to_keymap(["egrave", "ucircumflex", "eacute"])
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 200, "a long saying")
        dlg = d.open_dialog()
        d.keys("End", *["BackSpace"] * 12)
        d.type(name)
        d.click_dialog(dlg, *OK)
        d.wait_gone(dlg, "the dialog to close after OK")
        d.wait_for(lambda: 0 < d.ink(win) < 60, "a saying from the file with the typed name")
        d.terminate()
        box = d.wait_new_window("the save prompt")
        d.answer(box, yes=True)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["name"], name.encode())

    def test_IdleProgramSleeps(self):
        # Between two refreshes nothing happens: no thread of the program is
        # woken up (a polling wait would be woken hundreds of times).
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1], refresh=60000))
        d.start()
        # Five seconds: a wait that polled once a second or more often would
        # be woken at least five times; a late straggler of start-up is not.
        woken = d.wakeups_while_idle(time.sleep)
        self.assertLessEqual(sum(woken.values()), 4, "woken: %s" % woken)

    def closed_after_a_change(self):
        """Reverse turned off in the dialog, then Close: the desktop and the
        save prompt that comes."""
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        d.start()
        dlg = d.open_dialog()
        d.click_dialog(dlg, *REVERSE)
        d.click_dialog(dlg, *CLOSE)
        box = d.wait_new_window("the save prompt")
        return d, box

    def test_CloseWithAChangedSettingAsksToSave(self):
        d, box = self.closed_after_a_change()
        self.assertEqual(d.find_window("TIRVASOL"), box)
        self.assertGreater(d.ink(box), 50)
        d.answer(box, yes=True)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["reverse"], 0)

    def test_SavePromptTakesTheInitialLetterOfItsAnswer(self):
        d, box = self.closed_after_a_change()
        d.keys("y")
        d.wait_gone(box, "the save prompt to close")
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["reverse"], 0)

    def test_CloseWithANameThatCannotBeOpenedShowsTheErrorUntilAnswered(self):
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        d.start()
        dlg = d.open_dialog()
        d.keys("End", *["BackSpace"] * 12)
        d.type("missing.dat")
        d.click_dialog(dlg, *CLOSE)
        d.wait_gone(dlg, "the dialog to close after Close")
        box = d.wait_new_window("the open error box")
        self.assertIn('"Tirvasol"', d.xprop(box))
        # Close has already asked the program to end; the box stays anyway,
        # and the save prompt waits until it is answered.
        d.sync(box)
        self.assertTrue(d.running())
        self.assertIn(box, d.visible_windows(), "the error box went away unanswered")
        self.assertIsNone(d.new_window(), "another window came while the error box was up")
        self.assertGreater(d.ink(box), 50)
        d.keys("Return")
        d.wait_gone(box, "the error box to close after OK")
        prompt = d.wait_new_window("the save prompt")
        self.assertIn('"TIRVASOL"', d.xprop(prompt))
        d.answer(prompt, yes=False)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["name"], b"TIRVASOL.DAT")

    def test_DialogStandsAtTheTemplatesPlaceAboveTheWindow(self):
        # A first start: the window at the screen's lower-left corner.
        d = self.desktop(cookies=LONG)
        win = d.start()
        dlg = d.open_dialog()
        x, y, w, h = d.geometry(dlg)
        # The dialog units of the system font: the frame is 261 x 143 units,
        # its border included; one cell size fits.
        cells = [(cw, ch) for cw in range(1, 64) for ch in range(1, 64)
                 if 261 * cw // 4 == w and 143 * ch // 8 == h]
        self.assertEqual(len(cells), 1, "dialog of %dx%d" % (w, h))
        cw, ch = cells[0]
        # (32, 32) units from the desktop's lower-left corner, in pixels.
        self.assertEqual(d.lower_left(dlg), (32 * cw // 4, 32 * ch // 8))
        # The window stays in sight below it, and the sayings go on there.
        wx, wy, ww, wh = d.geometry(win)
        self.assertLessEqual(y + h, wy)
        d.wait_for(lambda: d.ink(win) > 100, "a saying in the window while the dialog is up", timeout=35)
        d.click_dialog(dlg, *CANCEL)
        d.wait_gone(dlg, "the dialog to close after Cancel")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_MissingCookieFileShowsTheErrorBoxAndGoesOn(self):
        d = self.desktop(cookies=None)
        # The box comes during the window's creation, before it is shown.
        d.start(wait_main=False)
        box = d.wait_new_window("the open error box")
        self.assertGreater(d.ink(box), 50)
        d.keys("Return")
        d.wait_gone(box, "the error box to close")
        win = d.wait_for(lambda: d.find_window("tirvasol"), "the main window")
        d.wait_for(lambda: d.ink(win) > 20, "the out-of-cookies line")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_SqliteIsMappedOnlyWhileTheProfileIsRead(self):
        # A first start (no profile) never maps the SQLite library; a start
        # with a stored profile reads its settings through it and lets it go
        # once they are read.
        def maps_sqlite(pid):
            with open("/proc/%d/maps" % pid) as f:
                return "libsqlite3" in f.read()
        d = self.desktop(cookies=LONG)
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 100, "a saying in the window", timeout=35)
        self.assertFalse(maps_sqlite(d.proc.pid))
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        d.store_record(pack_record(x=200, y=300))
        win = d.start()
        self.assertEqual(d.lower_left(win), (200, 300), "the stored place was not read")
        d.wait_for(lambda: d.ink(win) > 100, "a saying in the window", timeout=35)
        self.assertFalse(maps_sqlite(d.proc.pid))
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_UnusableFontConfigurationGivesOneSentenceAndExitOne(self):
        # The font is made while the display opens and the window is made,
        # and is waited for at its first use: a configuration fontconfig
        # cannot read as a file ends the run with its sentence alone, before
        # any window is shown (fontconfig itself would read /dev/zero forever).
        d = self.desktop(cookies=LONG)
        d.env["FONTCONFIG_FILE"] = "/dev/zero"
        d.start(wait_main=False)
        self.assertEqual(d.wait_exit(timeout=30), 1)
        err = d.stderr()
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn('No font is installed (fontconfig cannot use the configuration "/dev/zero"', err)
        self.assertIsNone(d.find_window("tirvasol"))
        self.assertIsNone(d.stored_record())

    def test_FontOverrideWithNoInstalledFamilyIsSaidAndTheDefaultIsUsed(self):
        d = self.desktop(cookies=LONG)
        plain = d.start()
        plain_size = d.wait_for(lambda: d.geometry(plain), "geometry")[2:]
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        d.env["TIRVASOL_FONT"] = "Tv Missing Font 10"
        win = d.start()
        self.assertEqual(d.wait_for(lambda: d.geometry(win), "geometry")[2:], plain_size)
        d.wait_for(lambda: d.ink(win) > 100, "a saying in the window", timeout=35)
        err = d.stderr()
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn('No installed font has the family "Tv Missing Font"', err)
        self.assertIn("Check TIRVASOL_FONT".lower(), err.lower())
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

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
