"""Behaviours of the program that do not depend on the display system, as
one table for every desktop backend: the methods of Behaviours are written
against the harness's desktop (harness.Desktop on X11; the Wayland tests'
Session gives the same calls on sway) and run once for each backend by the
TestCase classes that mix it in (program_test.py, wayland_test.py). Such a
class gives desktop(**kw): a display without the program yet, with the
cookie file, further files and stored record of Desktop's arguments.

What a desktop gives: start(wait_main) (the main window), geometry, ink,
open_dialog, click_dialog, wait_new_window, new_window, visible_windows,
find_window, title, wait_gone, answer, keys (key names as xdotool and wtype
know them), type, keyboard_layout (setxkbmap's arguments), add_to_keymap,
sync, running, terminate, wait_exit, stderr, stored_record, store_record,
lower_left, env (the program's environment) and wakeups_while_idle."""

import time

from harness import CANCEL, CLOSE, LONG, OK, REVERSE, SHORT, START, cookie_file, pack_record


class Behaviours:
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
        self.assertEqual(d.title(box), "Tirvasol")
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
        self.assertEqual(d.title(prompt), "TIRVASOL")
        d.answer(prompt, yes=False)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["name"], b"TIRVASOL.DAT")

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

    def test_DeadKeyCharacterIsTypedIntoTheFileName(self):
        # The input method opens at the first key of the run: a dead key that
        # is that first key still composes.
        cases = [
            ("dead key after other keys", ["-layout", "us", "-variant", "intl"], "b\u00e4r.dat",
             [("keys", ["End"] + ["BackSpace"] * 12), ("type", "b"), ("keys", ["dead_diaeresis", "a"]),
              ("type", "r.dat")]),
            # The German layout has the acute on a key of its own, without
            # Shift, so it is the run's very first key. The field's text is
            # selected when the dialog opens: the composed character replaces it.
            ("dead key first", ["-layout", "de"], "\u00e9r.dat", [("keys", ["dead_acute", "e"]), ("type", "r.dat")]),
        ]
        for label, layout, name, steps in cases:
            with self.subTest(label):
                d = self.desktop(cookies=LONG, files={name: cookie_file(SHORT)},
                               record=pack_record(x=START[0], y=START[1], refresh=1000))
                d.keyboard_layout(layout)
                win = d.start()
                d.wait_for(lambda: d.ink(win) > 200, "a long saying")
                dlg = d.open_dialog()
                for how, what in steps:
                    if how == "keys":
                        d.keys(*what)
                    else:
                        d.type(what)
                d.click_dialog(dlg, *OK)
                d.wait_gone(dlg, "the dialog to close after OK")
                d.wait_for(lambda: 0 < d.ink(win) < 60, "a saying from the file with the composed name")
                d.terminate()
                d.answer(d.wait_new_window("the save prompt"), yes=True)
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                self.assertEqual(d.stored_record()["name"], name.encode())
                d.close()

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

    def test_DoubleClickAndRightClickOpenTheDialog(self):
        d = self.desktop(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        d.start()
        for how in ("double", "right"):
            dlg = d.open_dialog(how)
            self.assertEqual(d.lower_left(d.main), START, how)
            self.assert_dialog_of_main(d, dlg)
            d.click_dialog(dlg, *CANCEL)
            d.wait_gone(dlg, "the dialog to close after Cancel (%s)" % how)
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["x"], START[0])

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
