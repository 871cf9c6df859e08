#!/usr/bin/env python3
"""The real program on the desktops people run: under a window manager that
moves it, above a panel, under openbox, fluxbox, icewm and xfwm4 with their
panels, on two monitors, on a smaller screen and through a live screen
change, at 192 dpi, partly covered by another window, with the clipboard,
under sway and mutter through XWayland, and with only a Wayland display.

Usage: desktops_test.py BINARY HELPER [unittest arguments, e.g. -k Panel]
       desktops_test.py --list   (one test name a line, for CTest)"""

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
from harness import (CLOSE, FILE_NAME, LONG, OK, REVERSE, SHORT, START, Desktop, cookie_file, dark,  # noqa: E402
                     die_with_parent, pack_record, parse_ppm, test_main)

BINARY = None
HELPER = None

# Long sayings, each unlike the others, so that a repaint shows a new one.
DISTINCT = [bytes([c]) * 56 for c in b"ABCDEFGHKLMNOPRSTUVWXYZ"]


class World(Desktop):
    """A private X server of a given size and resolution, optionally with a
    window manager, and any further clients (panels, helpers) started in it."""

    def __init__(self, binary, size=(1024, 768), dpi=None, wm=None, **kw):
        super().__init__(binary, size=size, dpi=dpi, wm=wm, **kw)
        self.extras = []

    @property
    def height(self):
        return self.size[1]

    def run(self, argv, input=None):
        return subprocess.run(argv, env=self.env, input=input, capture_output=True, timeout=20)

    def spawn(self, argv, ready=False):
        p = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.extras.append(p)
        if ready:
            if not select.select([p.stdout], [], [], 10)[0] or p.stdout.readline().strip() != b"ready":
                raise AssertionError("%s did not get ready" % argv)
        return p

    def close(self):
        for p in self.extras:
            if p.poll() is None:
                p.kill()
                p.wait(5)
        super().close()

    def work_area(self):
        out = self.run(["xprop", "-root", "_NET_WORKAREA"]).stdout.decode()
        if "=" not in out:
            return None
        return tuple(int(v) for v in out.split("=", 1)[1].split(",")[:4])

    def keep_screenshot(self, name, box):
        """With TV_DESKTOP_SHOTS=DIR, a screenshot for people to look at."""
        where = os.environ.get("TV_DESKTOP_SHOTS")
        if where:
            self.save_png(os.path.join(where, name + ".png"), box)

    def root_window_property(self, name):
        return self.run(["xprop", "-root", name]).stdout.decode()


class WindowRows:
    """The rows of pixels where a window is now, taken from screenshots: to
    see that what it shows comes back as it was."""

    def __init__(self, d, win):
        self.d = d
        self.x, self.y, self.w, self.h = d.geometry(win)

    def take(self):
        shot = self.d.screenshot()
        return [shot.rgb[3 * (py * shot.width + self.x):3 * (py * shot.width + self.x + self.w)]
                for py in range(self.y, self.y + self.h)]

    def settled(self):
        """The rows once the window holds still."""
        def still():
            first = self.take()
            self.d.sync()
            return first if self.take() == first else None
        return self.d.wait_for(still, "the window to settle")

    def changed_since(self, before):
        """The screen rows that differ from BEFORE now."""
        return [self.y + i for i, row in enumerate(self.take()) if row != before[i]]



def first_child(pid):
    """The first child of PID (a namespace's first process under unshare), or None."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return int(f.read().split()[0])
    except (OSError, IndexError, ValueError):
        return None

class DesktopsTest(unittest.TestCase):
    @staticmethod
    def COVER(r, g, b):
        """The colour of the helper's covering window."""
        return (r, g, b) == (0x20, 0x60, 0xC0)

    @staticmethod
    def wait_long_saying(d, win):
        """Waits for a long saying in the window; these tests' refresh is
        long, so while none shows yet the window is covered and uncovered,
        which repaints it."""
        for _ in range(10):
            try:
                d.wait_for(lambda: d.ink(win) > 200, "a long saying", timeout=3, report=False)
                return
            except AssertionError:
                x, y, w, h = d.geometry(win)
                d.spawn([HELPER, "cover", str(x), str(y), str(w), str(h), "200"], ready=True).wait(5)
        d.wait_for(lambda: d.ink(win) > 200, "a long saying")

    def world(self, **kw):
        d = World(BINARY, **kw)
        self.addCleanup(d.close)
        d.start_xvfb()
        return d

    def start_distinct(self, wm, x, y, refresh=600000, **kw):
        """The program at (x, y) on sayings each unlike the others, once it
        shows a long one; the next refresh is far off."""
        d = self.world(wm=wm, cookies=DISTINCT, record=pack_record(x=x, y=y, refresh=refresh), **kw)
        win = d.start()
        self.wait_long_saying(d, win)
        return d, win

    def end_answering(self, d, yes):
        """Ends the program (SIGTERM); the save prompt comes, is answered, and
        the program exits with 0."""
        d.terminate()
        box = d.wait_new_window("the save prompt")
        d.answer(box, yes, "the save prompt to close")
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_TheProgramStartedRightAfterAWindowManagerIsUp(self):
        # The harness's promise that every test under a window manager stands
        # on: once start_window_manager returns, a window mapped at once is
        # taken in. Window managers announce themselves before they take
        # windows in, and openbox drops a map request made in between (about
        # one start in ten, more under load): this one drops every map
        # request of its first 1.5 seconds.
        d = self.world(cookies=LONG)
        d.start_window_manager([HELPER, "late-wm", "1500"])
        win = d.start()
        self.assertIn("WM_STATE", d.xprop(win))
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_MovedWindowOpensItsDialogAndSavesItsNewPlace(self):
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d = self.world(wm=wm, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
                win = d.start()
                d.xdo("windowmove", win, 300, 300)
                d.wait_for(lambda: d.geometry(win)[:2] == (300, 300), "the move made outside")
                moved = d.lower_left(win)
                dlg = d.open_dialog()
                d.click_dialog(dlg, *CLOSE)
                box = d.wait_new_window("the save prompt")
                d.answer(box, True, "the save prompt to close")
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                rec = d.stored_record()
                self.assertEqual((rec["x"], rec["y"]), moved)
                d.close()

    def test_WindowManagerRestartKeepsThePlaceAndTheClicks(self):
        # The window manager dies (its frames go, the window is given back to
        # the root where the frame was) and a new one takes the window into a
        # frame of its own, maybe elsewhere: clicks still reach the window,
        # and the place saved is where it is.
        for restarts in (1, 2):
            with self.subTest(restarts=restarts):
                d = self.world(wm="openbox", cookies=LONG, record=pack_record(x=300, y=300))
                win = d.start()
                for _ in range(restarts):
                    d.wm.kill()  # SIGKILL: no clean hand-over
                    d.wm.wait(5)
                    d.start_window_manager("openbox")
                    d.wait_for(lambda: win in d.visible_windows(), "the window shown again")
                    d.sync()  # the new manager's frame is followed
                # A click opens the dialog (OK closes it), and a move made
                # under the new manager is followed into the saved place.
                dlg = d.open_dialog()
                d.click_dialog(dlg, *OK)
                d.wait_gone(dlg, "the dialog to close after OK")
                d.xdo("windowmove", win, 200, 250)
                d.wait_for(lambda: d.geometry(win)[:2] == (200, 250), "the move made outside")
                place = d.lower_left(win)
                d.terminate()
                box = d.wait_new_window("the save prompt")
                d.answer(box, True, "the save prompt to close")
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                rec = d.stored_record()
                self.assertEqual((rec["x"], rec["y"]), place)
                d.close()

    def test_FirstStartPutsTheWindowAboveThePanel(self):
        for wm, panel in ((None, "dock"), ("openbox", "dock"), ("openbox", "tint2")):
            with self.subTest(wm=wm, panel=panel):
                d = self.world(cookies=LONG)
                if panel == "dock":
                    # The dock first, as a session starts it; the window
                    # manager then takes it in and publishes the work area.
                    reserved = self.start_panel(d, panel)
                    if wm:
                        d.start_window_manager(wm)
                        self.wait_dock_reserved(d)
                else:
                    d.start_window_manager(wm)
                    reserved = self.start_panel(d, panel)
                win = d.start()
                # The client's lower-left corner at the work area's; the frame's
                # border just outside it.
                self.assertSettles(d, lambda: self.lower_left_x_and_bottom(d, win), (-1, d.height - reserved + 1),
                                   "the window at the work area's lower-left corner")
                d.wait_for(lambda: d.ink(win) > 100, "a saying above the panel", timeout=35)
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                self.assertIsNone(d.stored_record())
                d.close()

    def assertSettles(self, d, get, expected, what):
        """GET() comes to be EXPECTED (the program, or the window manager,
        may take a moment), and stays so once the program has handled
        everything it was sent."""
        try:
            d.wait_for(lambda: get() == expected, what)
        except AssertionError:
            self.assertEqual(get(), expected, what)
        d.sync()
        self.assertEqual(get(), expected, what)

    @staticmethod
    def lower_left_x_and_bottom(d, win):
        """The frame's x and the y just below it, in X coordinates."""
        x, y, w, h = d.geometry(win)
        return x, y + h

    def test_EachWindowManagerGivesTheFirstPlaceAndAStoredOneWithoutAPrompt(self):
        # Each with its panel: fluxbox's toolbar and icewm's task bar are
        # their own; xfwm4 with xfce4-panel (at the top). fluxbox refuses a
        # place partly off the screen and is asked for the nearest one.
        for wm, panel in (("openbox", "tint2"), ("fluxbox", None), ("icewm", None), ("xfwm4", "xfce4-panel")):
            if not shutil.which(wm) or (panel and not shutil.which(panel)):
                self.skipTest("%s is not installed (tools/install-deps.sh test)" % (panel or wm))
            for stored in (None, (300, 300)):
                with self.subTest(wm=wm, stored=stored):
                    record = pack_record(x=stored[0], y=stored[1], changed=0) if stored else None
                    d = self.world(wm=wm, cookies=LONG, record=record)
                    if panel:
                        d.spawn([panel])
                    d.wait_for(lambda: (d.work_area() or (0, 0, 0, d.height)) != (0, 0, d.size[0], d.height)
                               and d.work_area(), "the panel's work area", timeout=30)
                    win = d.start()

                    def at_corner():
                        area = d.work_area()
                        bottom = d.height - (area[1] + area[3])
                        return d.geometry(win)[0] in (area[0] - 1, area[0]) and \
                            d.lower_left(win)[1] in (bottom - 1, bottom)
                    if stored:
                        want = stored
                    else:
                        # The client's corner at the work area's, the border
                        # just outside (or, where the manager keeps it on the
                        # screen, inside).
                        want = None
                        d.wait_for(at_corner, "the window at the work area's lower-left corner", timeout=20)
                    if want:
                        d.wait_for(lambda: d.lower_left(win) == want, "the window at its stored place", timeout=20)
                    d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
                    # Nothing the user did: the end asks nothing, stores nothing new.
                    d.terminate()
                    self.assertEqual(d.wait_exit(timeout=20), 0, "a prompt came? " + d.stderr())
                    rec = d.stored_record()
                    if stored:
                        self.assertEqual((rec["x"], rec["y"]), stored)
                    else:
                        self.assertIsNone(rec)
                    d.close()

    def start_panel(self, d, panel):
        """Starts the dock helper or tint2; returns the rows it reserves."""
        if panel == "dock":
            d.spawn([HELPER, "dock", "40"], ready=True)
            if d.wm:
                self.wait_dock_reserved(d)
            return 40
        d.spawn(["tint2"])
        area = d.wait_for(lambda: (d.work_area() or (0, 0, 0, d.height))[3] < d.height and d.work_area(),
                          "the panel's work area")
        reserved = d.height - (area[1] + area[3])
        self.assertGreater(reserved, 10)
        return reserved

    @staticmethod
    def wait_dock_reserved(d):
        d.wait_for(lambda: (d.work_area() or (0, 0, 0, 0))[3] == d.height - 40,
                   "the window manager to reserve the dock's rows")

    def test_PanelStartedAfterTheProgramLeavesTheWindowAboveIt(self):
        # Autostart often runs the program before the panel.
        for wm, panel in ((None, "dock"), ("openbox", "dock"), ("openbox", "tint2")):
            with self.subTest(wm=wm, panel=panel):
                d = self.world(wm=wm, cookies=LONG)
                win = d.start()
                d.wait_for(lambda: d.geometry(win)[1] + d.geometry(win)[3] == d.height + 1,
                           "the window at the screen's lower-left corner")
                reserved = self.start_panel(d, panel)
                self.assertSettles(d, lambda: self.lower_left_x_and_bottom(d, win), (-1, d.height - reserved + 1),
                                   "the window above the panel")
                d.wait_for(lambda: d.ink(win) > 100, "a saying above the panel", timeout=35)
                # Nothing the user did: the end asks nothing and stores nothing.
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                self.assertIsNone(d.stored_record())
                d.close()

    def test_WindowDraggedBeforeThePanelStartsStaysWhereTheUserPutIt(self):
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d = self.world(wm=wm, cookies=LONG)
                win = d.start()
                d.wait_for(lambda: d.geometry(win)[1] + d.geometry(win)[3] == d.height + 1,
                           "the window at the screen's lower-left corner")
                x, y, w, h = d.geometry(win)
                # Along the bottom edge, so that the panel will cover it.
                d.drag(x + w // 2, y + h // 2, [(x + w // 2 + 40 * step, y + h // 2) for step in range(1, 6)])
                d.wait_for(lambda: d.geometry(win)[0] >= x + 150, "the drag")
                d.sync()
                placed = d.geometry(win)
                self.start_panel(d, "dock")
                d.sync()
                self.assertEqual(d.geometry(win), placed)
                self.end_answering(d, yes=True)
                rec = d.stored_record()
                self.assertEqual((rec["x"], rec["y"]), (placed[0], d.height - (placed[1] + placed[3])))
                d.close()

    def test_PlaceFromALargerScreenIsBroughtBackAtStart(self):
        far = (1800, 1000)  # near the far corner of 1920 x 1080
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d = self.world(size=(1024, 600), wm=wm, cookies=LONG, record=pack_record(x=far[0], y=far[1]))
                win = d.start()

                def inside():
                    x, y, w, h = d.geometry(win)
                    return x >= 0 and y >= 0 and x + w <= 1024 and y + h <= 600
                self.assertSettles(d, inside, True, "the window wholly on the smaller screen")
                x, y, w, h = d.geometry(win)
                # It can be dragged from there.
                d.drag(x + w // 2, y + h // 2,
                       [(x + w // 2 - 20 * step, y + h // 2 + 20 * step) for step in range(1, 6)])
                d.wait_for(lambda: d.geometry(win)[:2] == (x - 100, y + 100), "the drag")
                # The record changes only through the prompt: No keeps it.
                self.end_answering(d, yes=False)
                rec = d.stored_record()
                self.assertEqual((rec["x"], rec["y"]), far)
                d.close()

    def shrink_screen(self, d, win, width, height):
        """Makes the screen WIDTH x HEIGHT (xrandr) and waits for the window
        to be back on it whole."""
        mode = "%dx%d" % (width, height)
        d.run(["xrandr", "--newmode", mode, "0", str(width), "0", "0", "0", str(height), "0", "0", "0"])
        d.run(["xrandr", "--addmode", "screen", mode])
        out = d.run(["xrandr", "--output", "screen", "--mode", mode])
        self.assertEqual(out.returncode, 0, out.stderr)
        d.size = (width, height)

        def inside():
            x, y, w, h = d.geometry(win)
            return x >= 0 and y >= 0 and x + w <= width and y + h <= height
        d.wait_for(inside, "the window back on the smaller screen")

    def test_ScreenShrinkingUnderTheWindowBringsItBack(self):
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d = self.world(size=(1920, 1080), wm=wm, cookies=LONG, record=pack_record(x=1320, y=1000))
                win = d.start()
                self.assertEqual(d.lower_left(win), (1320, 1000))
                self.shrink_screen(d, win, 1024, 600)
                d.wait_for(lambda: d.ink(win) > 100, "a saying in the rescued window", timeout=35)
                self.end_answering(d, yes=False)
                rec = d.stored_record()
                self.assertEqual((rec["x"], rec["y"]), (1320, 1000))
                d.close()

    def test_AWindowPartlyOffAShrunkScreenShowsOneSayingWhenBroughtBack(self):
        # The server shows again the part of the window left on the smaller
        # screen, and bringing it back shows the rest: the window is painted
        # whole, one saying centred, not halves of two.
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d, win = self.start_distinct(wm, 700, 760, size=(1280, 800))
                self.shrink_screen(d, win, 1000, 700)
                d.sync()
                x, y, w, h = d.geometry(win)
                shot = d.screenshot()
                cols = [cx for cx in range(x + 2, x + w - 2) if shot.count(cx, y + 2, 1, h - 4, dark) > 0]
                if cols:
                    left, right = cols[0] - x, x + w - 1 - cols[-1]
                    self.assertLessEqual(abs(left - right), 2, "the saying is not centred: margins %d and %d" %
                                         (left, right))
                self.end_answering(d, yes=False)
                d.close()

    def test_At192DpiTheWindowTextAndDialogAreTwiceAsLarge(self):
        sizes = {}
        for dpi in (96, 192):
            d = self.world(size=(2560, 1600), dpi=dpi, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
            win = d.start()
            d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
            _, _, w, h = d.geometry(win)
            ink = d.ink(win, margin=4)
            dlg = d.open_dialog()
            _, _, dw, dh = d.geometry(dlg)
            sizes[dpi] = (w, h, dw, dh, ink)
            d.keep_screenshot("dpi-%d" % dpi, (0, 1600 - 700, 1400, 700))
            d.keys("Escape")
            d.wait_gone(dlg, "the dialog to close")
            d.terminate()
            self.assertEqual(d.wait_exit(), 0, d.stderr())
            d.close()
        low, high = sizes[96], sizes[192]
        for i, what in enumerate(("window width", "window height", "dialog width", "dialog height")):
            self.assertGreaterEqual(high[i], 1.8 * low[i], "%s: %s" % (what, sizes))
            self.assertLessEqual(high[i], 2.3 * low[i], "%s: %s" % (what, sizes))
        # The saying is drawn at the larger size, not only the window.
        self.assertGreater(high[4], 3 * low[4], sizes)

    @staticmethod
    def face(d, win):
        """The colour most of a window shows: a dialog's face."""
        x, y, w, h = d.geometry(win)
        shot = d.screenshot()
        seen = {}
        for py in range(y, y + h, 3):
            for px in range(x, x + w, 3):
                c = shot.pixel(px, py)
                seen[c] = seen.get(c, 0) + 1
        return max(seen, key=seen.get)

    def xsettings(self, d, conf, settings):
        """A settings manager (xsettingsd) publishing `settings`; it reads the
        file again on SIGHUP."""
        with open(conf, "w") as f:
            f.write(settings)
        def windows():
            return d.run(["xwininfo", "-root", "-children"]).stdout.count(b"\n")
        before = windows()
        p = d.spawn(["xsettingsd", "-c", conf])
        d.wait_for(lambda: windows() > before, "the settings manager's window")
        return p

    def test_XSettingsGiveTheResolutionAndTheHighContrastLookAndAreFollowed(self):
        widths = {}
        for manager in (False, True):
            # The X resources say 96 dpi; the desktop's settings 192 and high contrast.
            d = self.world(size=(2560, 1600), dpi=96, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
            conf = os.path.join(d.tmp, "xsettingsd.conf")
            if manager:
                xs = self.xsettings(d, conf, 'Xft/DPI %d\nNet/ThemeName "HighContrast"\n' % (192 * 1024))
            win = d.start()
            widths[manager] = d.geometry(win)[2]
            dlg = d.open_dialog()
            if not manager:
                self.assertEqual(self.face(d, dlg), (0xDD, 0xDB, 0xD6))
            else:
                # Black on white; and back to the normal look while it is open.
                self.assertEqual(self.face(d, dlg), (255, 255, 255))
                with open(conf, "w") as f:
                    f.write('Xft/DPI %d\nNet/ThemeName "Adwaita"\n' % (192 * 1024))
                xs.send_signal(signal.SIGHUP)
                d.wait_for(lambda: self.face(d, dlg) == (0xDD, 0xDB, 0xD6), "the normal look", timeout=15)
            d.keys("Escape")
            d.wait_gone(dlg, "the dialog to close")
            d.terminate()
            self.assertEqual(d.wait_exit(), 0, d.stderr())
            d.close()
        self.assertGreaterEqual(widths[True], 1.8 * widths[False], widths)
        self.assertLessEqual(widths[True], 2.3 * widths[False], widths)

    @staticmethod
    def ink_rows(d, win):
        """How many rows of a window hold text: the height of its glyphs."""
        x, y, w, h = d.geometry(win)
        shot = d.screenshot()
        return sum(1 for py in range(y + 3, y + h - 3) if shot.count(x + 3, py, w - 6, 1, dark) > 0)

    def set_xsettings(self, xs, conf, settings):
        with open(conf, "w") as f:
            f.write(settings)
        xs.send_signal(signal.SIGHUP)

    def test_AChangeOfTheDesktopsResolutionIsFollowedLive(self):
        # The settings manager's Xft/DPI goes from 96 to 192 while the
        # program runs: the window takes the one-line height of the new font
        # at its place, the saying is drawn at the new size, the open dialog
        # is laid out again; and all back at 96. The end asks nothing for
        # sizes it made itself.
        dpi = lambda v: "Xft/DPI %d\n" % (v * 1024)  # noqa: E731
        d = self.world(size=(2560, 1600), dpi=96, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        conf = os.path.join(d.tmp, "xsettingsd.conf")
        xs = self.xsettings(d, conf, dpi(96))
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
        rows = self.ink_rows(d, win)
        dlg = d.open_dialog()
        before = d.geometry(win), rows, d.geometry(dlg)
        self.set_xsettings(xs, conf, dpi(192))
        d.wait_for(lambda: d.geometry(win)[3] > 1.8 * before[0][3], "the window at 192 dpi", timeout=15)
        d.wait_for(lambda: d.geometry(dlg)[3] > 1.8 * before[2][3], "the dialog at 192 dpi", timeout=15)
        d.sync()
        d.keep_screenshot("live-dpi", (0, 1600 - 900, 2000, 900))
        large = d.geometry(dlg)
        # The dialog covers part of the window: its saying is read without it.
        d.keys("Escape")
        d.wait_gone(dlg, "the dialog to close")
        d.sync()
        after = d.geometry(win), self.ink_rows(d, win), large
        self.assertEqual(d.lower_left(win), START, (before, after))
        for what, (b, a) in (("window width", (before[0][2], after[0][2])),
                             ("window height", (before[0][3], after[0][3])),
                             ("glyph height", (before[1], after[1])),
                             ("dialog width", (before[2][2], after[2][2])),
                             ("dialog height", (before[2][3], after[2][3]))):
            self.assertGreaterEqual(a, 1.8 * b, "%s: %s" % (what, (before, after)))
            self.assertLessEqual(a, 2.3 * b, "%s: %s" % (what, (before, after)))
        # Back to 96 dpi: the sizes of the start again.
        self.set_xsettings(xs, conf, dpi(96))
        d.wait_for(lambda: d.geometry(win) == before[0], "the window at 96 dpi again", timeout=15)
        d.sync()
        self.assertEqual(self.ink_rows(d, win), before[1])
        dlg = d.open_dialog()
        self.assertEqual(d.geometry(dlg), before[2])
        d.keys("Escape")
        d.wait_gone(dlg, "the dialog to close")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        d.close()

        # The open error's box, up at start before the window shows: the box
        # grows and is drawn again, and the window shows after it as large.
        d = self.world(size=(2560, 1600), dpi=96, record=pack_record(x=START[0], y=START[1]))
        conf = os.path.join(d.tmp, "xsettingsd.conf")
        xs = self.xsettings(d, conf, dpi(96))
        d.start(wait_main=False)
        box = d.wait_new_window("the open error")
        d.sync(box)
        small = d.geometry(box)
        self.set_xsettings(xs, conf, dpi(192))
        d.wait_for(lambda: d.geometry(box)[3] > 1.8 * small[3], "the box at 192 dpi", timeout=15)
        large = d.geometry(box)
        d.sync(box)
        d.keep_screenshot("live-dpi-box", large)
        self.assertGreaterEqual(large[2], 1.7 * small[2], (small, large))
        self.assertLessEqual(large[2], 2.3 * small[2], (small, large))
        d.keys("Return")
        d.wait_gone(box, "the open error to close")
        win = d.wait_for(lambda: d.find_window("tirvasol"), "the main window")
        d.sync(win)
        self.assertEqual(d.geometry(win)[2:], after[0][2:])
        self.assertEqual(d.lower_left(win), START)
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        d.close()

        # Without a settings manager the X resources' Xft.dpi is followed.
        d = self.world(size=(2560, 1600), dpi=96, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
        d.run(["xrdb", "-nocpp", "-merge"], input=b"Xft.dpi: 192\n")
        d.wait_for(lambda: d.geometry(win)[2:] == after[0][2:], "the window at 192 dpi", timeout=15)
        self.assertEqual(d.lower_left(win), START)
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_ASettingsManagerThatStartsLaterOrEndsIsFollowed(self):
        # No settings manager as the program starts (the resources say 96
        # dpi); one that starts later announces itself (MANAGER on the root)
        # with 192 dpi and high contrast, and both are taken up; when it
        # ends, the resources' 96 dpi and the normal look are back.
        d = self.world(size=(2560, 1600), dpi=96, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
        small = d.geometry(win)
        conf = os.path.join(d.tmp, "xsettingsd.conf")
        xs = self.xsettings(d, conf, 'Xft/DPI %d\nNet/ThemeName "HighContrast"\n' % (192 * 1024))
        d.wait_for(lambda: d.geometry(win)[3] > 1.8 * small[3], "the window at 192 dpi", timeout=15)
        self.assertEqual(d.lower_left(win), START)
        dlg = d.open_dialog()
        self.assertEqual(self.face(d, dlg), (255, 255, 255))
        xs.kill()
        xs.wait(5)
        d.wait_for(lambda: self.face(d, dlg) == (0xDD, 0xDB, 0xD6), "the normal look", timeout=15)
        d.wait_for(lambda: d.geometry(win) == small, "the window at 96 dpi", timeout=15)
        d.keys("Escape")
        d.wait_gone(dlg, "the dialog to close")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_PartialExposureRepaintsOnlyTheUncoveredPart(self):
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d, win = self.start_distinct(wm, *START, refresh=60000)
                x, y, w, h = d.geometry(win)
                cut = 140
                changed_inside = 0
                for _ in range(3):
                    before = d.screenshot()
                    cover = d.spawn([HELPER, "cover", str(x), str(y), str(cut), str(h), "400"], ready=True)
                    cover.wait(5)
                    # The part is painted again with a newly chosen saying
                    # (which may now and then be the same one, or none).
                    inside = lambda shot: shot.rgb[3 * (y + 1) * shot.width:3 * (y + h - 1) * shot.width]  # noqa
                    d.sync()
                    after = d.screenshot()
                    self.assertEqual(after.count(x + 1, y + 1, cut - 2, h - 2, self.COVER), 0,
                                     "the exposed part was not painted again")
                    # Never covered: the same pixels as before.
                    for py in range(y + 1, y + h - 1):
                        row_b = before.rgb[3 * (py * before.width + x + cut):3 * (py * before.width + x + w - 1)]
                        row_a = after.rgb[3 * (py * after.width + x + cut):3 * (py * after.width + x + w - 1)]
                        self.assertEqual(row_b, row_a, "row %d changed outside the exposed part" % py)
                    changed_inside += inside(before) != inside(after)
                # A new saying shows there (a repaint draws a newly chosen one).
                self.assertGreater(changed_inside, 0)
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

    def test_TheMoveOutlineLeavesTheSayingAsItWas(self):
        # The outline is the platform's own drawing: where it crossed the
        # window the saying shown before comes back, not strips of newly
        # chosen ones (a repaint would draw one into each strip).
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d, win = self.start_distinct(wm, *START)
                x, y, w, h = d.geometry(win)
                rows = WindowRows(d, win)
                before = rows.settled()

                # From the keyboard: the outline steps up across the saying, Esc.
                d.xdo("mousemove", x + w // 2, y + h // 2)
                d.keys("Alt_L+F7")
                d.sync()
                for _ in range(4):
                    d.keys("Up")
                    d.sync()
                d.keys("Escape")
                d.sync()
                self.assertEqual(rows.changed_since(before), [], "rows changed by the keyboard move's outline")

                # With the mouse: up across the window and back to where it began.
                d.xdo("mousedown", 1)
                for dy in list(range(2, 40, 3)) + list(range(40, -1, -3)):
                    d.xdo("mousemove", x + w // 2, y + h // 2 - dy)
                    time.sleep(0.02)
                d.xdo("mousemove", x + w // 2, y + h // 2)
                d.sync()
                d.xdo("mouseup", 1)
                d.sync()
                self.assertEqual(d.geometry(win), (x, y, w, h))
                self.assertEqual(rows.changed_since(before), [], "rows changed by the drag's outline")
                # Back where it began: the end asks nothing.
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

    def test_APartMovedBackOntoTheScreenShowsTheSameSaying(self):
        # Moved mostly off the screen by another program (or the window
        # manager) and back: the part that was off shows the rest of the
        # saying it had, not a piece of a newly chosen one.
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d, win = self.start_distinct(wm, *START)
                x, y, w, h = d.geometry(win)
                rows = WindowRows(d, win)
                before = rows.settled()
                for place in ((d.size[0] - w // 4, y), (-(3 * w) // 4, y), (x, y)):
                    d.xdo("windowmove", win, *place)
                    d.wait_for(lambda: d.geometry(win)[:2] == place, "the window at %s" % (place,))
                    d.sync()
                self.assertEqual(rows.changed_since(before), [], "rows changed by the way off the screen and back")
                # Back where it began: the end asks nothing.
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

    def test_TheDialogAndAMessageBoxLeaveTheSayingAsItWas(self):
        # Both keep what they cover (the dialog's template asks so): closed
        # over the window, they leave its saying whole, not a piece of a
        # newly chosen one where they were.
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d, win = self.start_distinct(wm, 300, 768 - 380 - 23)
                x, y, w, h = d.geometry(win)
                rows = WindowRows(d, win)
                before = rows.settled()

                def overlaps(other):
                    ox, oy, ow, oh = d.geometry(other)
                    return ox < x + w and x < ox + ow and oy < y + h and y < oy + oh

                # The dialog, closed with Esc.
                d.click(x + w - 20, y + h // 2, button=3)
                dlg = d.wait_new_window("the settings dialog")
                self.assertTrue(overlaps(dlg), "the dialog should cover part of the window")
                d.sync(dlg)
                d.keys("Escape")
                d.wait_gone(dlg, "the dialog to close")
                d.sync()
                self.assertEqual(rows.changed_since(before), [], "rows changed where the dialog was")

                # The open error's box, answered. The click away from the
                # first, so that the two are not a double click.
                d.click(x + w - 40, y + h // 2, button=3)
                dlg = d.wait_new_window("the settings dialog")
                d.sync(dlg)
                d.type("no-such-file.dat")
                d.keys("Return")
                d.wait_gone(dlg, "the dialog to close")
                box = d.wait_new_window("the open error")
                self.assertTrue(overlaps(box), "the box should cover part of the window")
                d.sync(box)
                d.keys("Return")
                d.wait_gone(box, "the box to close")
                d.sync()
                self.assertEqual(rows.changed_since(before), [], "rows changed where the box was")

                self.end_answering(d, yes=False)
                d.close()

    def test_SavePromptOfAHiddenWindowHasItsOwnTaskBarEntry(self):
        d = self.world(wm="openbox", cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        d.spawn(["tint2"])
        d.start()
        dlg = d.open_dialog()
        d.click_dialog(dlg, *REVERSE)
        d.click_dialog(dlg, *CLOSE)
        box = d.wait_new_window("the save prompt")
        d.sync(box)
        props = d.xprop(box)
        self.assertNotIn("WM_TRANSIENT_FOR", props)
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", props)
        self.assertIn("_NET_WM_ICON(CARDINAL)", props)
        self.assertIn("0x%x" % box, d.root_window_property("_NET_CLIENT_LIST"))
        d.wait_for(lambda: ("0x%x" % box) in d.root_window_property("_NET_ACTIVE_WINDOW"),
                   "the prompt to come to the front")
        d.keep_screenshot("prompt-taskbar", (0, 0, 1024, 768))
        d.keys("Return")
        d.wait_gone(box, "the save prompt to close")
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["reverse"], 0)

    def test_CopiedSayingIsReadBackAndOutlivesTheProgram(self):
        d = self.world(cookies=LONG, record=pack_record(x=START[0], y=START[1]))
        d.spawn([HELPER, "clipboard-manager"], ready=True)
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
        x, y, w, h = d.geometry(win)
        d.xdo("mousemove", x + w // 2, y + h // 2)
        d.keys("Control_L+c")
        clip = lambda: d.run(["xclip", "-o", "-selection", "clipboard"]).stdout  # noqa: E731
        d.wait_for(lambda: clip() == b"M" * 60, "the saying on the clipboard")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        # A clipboard manager took it over before the end.
        self.assertEqual(clip(), b"M" * 60)

    def test_TextSelectedInTheFileNameIsThePrimarySelection(self):
        for wm in (None, "openbox"):
            with self.subTest(wm=wm):
                d = self.world(wm=wm, cookies=LONG, record=pack_record(x=START[0], y=START[1]))
                primary = lambda: d.run(["xclip", "-o", "-selection", "primary"]).stdout  # noqa: E731

                def taken_elsewhere():
                    # Another program selects something (xclip keeps it until it loses it).
                    other = subprocess.Popen(["xclip", "-quiet", "-selection", "primary"], env=d.env,
                                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
                    d.extras.append(other)
                    other.stdin.write(b"elsewhere")
                    other.stdin.close()
                    d.wait_for(lambda: primary() == b"elsewhere", "the other program's selection")
                    return other

                d.start()
                dlg = d.open_dialog()
                # The dialog selects the name as the field gets the focus.
                d.wait_for(lambda: primary() == b"TIRVASOL.DAT", "the selected name as the primary selection")
                # Another program's selection is pasted by the middle button
                # (after the name: the field's middle is past its end).
                other = taken_elsewhere()
                fx, fy = d.dialog_point(dlg, *FILE_NAME)
                d.click(fx, fy, button=2)
                # A drag over the field, from past its end to the dialog's left edge.
                lx, _ = d.dialog_point(dlg, 3, FILE_NAME[1])
                d.drag(fx, fy, [(fx - (fx - lx) * step // 5, fy) for step in range(1, 6)])
                d.wait_for(lambda: primary() == b"TIRVASOL.DATelsewhere", "the dragged-over field")
                self.assertIsNotNone(other.wait(5), "the other program lost its selection")
                # Offered as UTF8_STRING, STRING and TEXT.
                targets = d.run(["xclip", "-o", "-selection", "primary", "-t", "TARGETS"]).stdout.split()
                for t in (b"UTF8_STRING", b"STRING", b"TEXT", b"TARGETS"):
                    self.assertIn(t, targets)
                self.assertEqual(d.run(["xclip", "-o", "-selection", "primary", "-t", "STRING"]).stdout,
                                 b"TIRVASOL.DATelsewhere")
                # Shift+arrows.
                taken_elsewhere()
                d.keys("End", "shift+Left", "shift+Left", "shift+Left", "shift+Left")
                d.wait_for(lambda: primary() == b"here", "the last four characters")
                # A cleared selection leaves it offered, as X programs do.
                d.keys("End")
                d.sync(dlg)
                self.assertEqual(primary(), b"here")
                d.keys("Escape")
                d.wait_gone(dlg, "the dialog to close")
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

    def test_BigClipboardPastesItsFirstBytesIntoTheFileName(self):
        name = b"big" + b"q" * 73 + b".dat"  # the field's limit of 80 bytes
        d = self.world(cookies=LONG, files={name.decode(): cookie_file(SHORT)},
                       record=pack_record(x=START[0], y=START[1], refresh=1000))
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 200, "a long saying")
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "1"], env=d.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=die_with_parent)
        d.extras.append(owner)
        owner.stdin.write(name + b"q" * (5 << 20))
        owner.stdin.close()
        d.wait_for(lambda: d.selection_owner("CLIPBOARD"), "xclip to own the clipboard")
        dlg = d.open_dialog()
        d.keys("Control_L+v")  # over the name, which is selected when the dialog opens
        d.sync(dlg)
        d.click_dialog(dlg, *OK)
        d.wait_gone(dlg, "the dialog to close after OK")
        d.wait_for(lambda: 0 < d.ink(win) < 60, "a saying from the pasted file name")
        self.end_answering(d, yes=True)
        self.assertEqual(d.stored_record()["name"], name)

    def test_PasteFromAnotherProgramFillsTheRefreshFieldToItsLimit(self):
        # The refresh field holds 10 bytes, not a whole number of the 32-bit
        # units that X counts a property read in: "000000030" must come whole
        # (a read of 8 bytes would store 3 seconds).
        d = self.world(cookies=LONG, record=pack_record(x=START[0], y=START[1], refresh=10000))
        win = d.start()
        d.wait_for(lambda: d.ink(win) > 0, "a saying")
        owner = subprocess.Popen(["xclip", "-selection", "clipboard"], env=d.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=die_with_parent)
        d.extras.append(owner)
        owner.stdin.write(b"000000030")
        owner.stdin.close()
        clip = lambda: d.run(["xclip", "-o", "-selection", "clipboard"]).stdout  # noqa: E731
        d.wait_for(lambda: clip() == b"000000030", "the other program's clipboard")
        dlg = d.open_dialog()
        d.keys(*["Tab"] * 5)  # the refresh field, all of it selected
        d.keys("Control_L+v")
        d.click_dialog(dlg, *OK)
        d.wait_gone(dlg, "the dialog to close after OK")
        self.end_answering(d, yes=True)
        self.assertEqual(d.stored_record()["refresh"], 30000)

    def two_monitors(self, **kw):
        """A 3840 x 1080 screen as two monitors, the seam at x = 1920."""
        d = self.world(size=(3840, 1080), **kw)
        for name, x in (("A", 0), ("B", 1920)):
            out = d.run(["xrandr", "--setmonitor", name, "1920/480x1080/270+%d+0" % x, "none"])
            self.assertEqual(out.returncode, 0, out.stderr)
        return d

    def test_OnTwoMonitorsTheDialogAndTheBoxGoWhereTheWindowIs(self):
        # The window on the right monitor: the dialog opens there.
        d = self.two_monitors(cookies=LONG, record=pack_record(x=2500, y=500, changed=0))
        d.start()
        dlg = d.open_dialog()
        # Window lists show it by its title.
        props = d.xprop(dlg)
        for name in ("WM_NAME", "_NET_WM_NAME"):
            self.assertRegex(props, r'%s\([A-Z0-9_]+\) = "Tirvasol - Fortune Cookie Thrower"' % name)
        x, y, w, h = d.geometry(dlg)
        self.assertGreaterEqual(x, 1920, "the dialog is on the other monitor")
        self.assertLessEqual(x + w, 3840)
        self.assertLess(x, 1920 + 200, "the dialog is not near the monitor's lower-left corner")
        d.keys("Escape")
        d.wait_gone(dlg, "the dialog to close")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        d.close()
        # The window across the seam, mostly on the left, and no cookie file:
        # the open error lies wholly on the left monitor, centred there.
        d = self.two_monitors(record=pack_record(x=1600, y=500, changed=0))
        d.start(wait_main=False)  # the box comes while the window is made
        box = d.wait_new_window("the open error")
        x, y, w, h = d.geometry(box)
        self.assertLessEqual(x + w, 1920, "the box lies across the seam")
        self.assertAlmostEqual(x + w / 2, 960, delta=1)
        self.assertAlmostEqual(y + h / 2, 540, delta=1)
        d.keys("Return")
        d.wait_gone(box, "the open error to close")
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_ADockWithAbsurdStrutsLeavesTheWindowWhereItShows(self):
        # Struts of 2^31 - 1 rows, or the whole screen's height: a dock there
        # at the start and one that comes later. (Under the sanitizers a
        # signed overflow would end the program.)
        for strut in ("0x7fffffff", "768", "100000"):
            for later in (False, True):
                with self.subTest(strut=strut, later=later):
                    d = self.world(cookies=LONG)
                    if not later:
                        d.spawn([HELPER, "dock", "1", strut], ready=True)
                    win = d.start()
                    if later:
                        d.spawn([HELPER, "dock", "1", strut], ready=True)
                    # The work area leaves no room: the window keeps the
                    # screen's corner, where it shows.
                    d.wait_for(lambda: d.ink(win) > 100, "a saying", timeout=35)
                    x, y, w, h = d.geometry(win)
                    self.assertEqual((x, y + h), (-1, d.height + 1))
                    d.terminate()
                    self.assertEqual(d.wait_exit(), 0, d.stderr())
                    self.assertIsNone(d.stored_record())
                    d.close()

    def test_AMonitorRemovedBringsTheWindowOntoTheNearestOne(self):
        # The screen keeps its size; only the monitors change.
        d = self.two_monitors(cookies=LONG, record=pack_record(x=300, y=300, changed=0))
        win = d.start()
        d.wait_for(lambda: d.lower_left(win) == (300, 300), "the window at its stored place")
        out = d.run(["xrandr", "--delmonitor", "A"])
        self.assertEqual(out.returncode, 0, out.stderr)
        d.wait_for(lambda: d.geometry(win)[0] >= 1920, "the window on the monitor that is left (%s)"
                   % (d.geometry(win),), timeout=20)
        x, y, w, h = d.geometry(win)
        # Just onto it: at its left edge, at the height it had.
        self.assertEqual(x, 1920)
        self.assertEqual(d.lower_left(win)[1], 300)
        self.end_answering(d, yes=False)
        self.assertEqual((d.stored_record()["x"], d.stored_record()["y"]), (300, 300))

    def test_UnderSwayTheWindowIsPaintedWholeAndTakesARightClick(self):
        # sway with XWayland gives the window its minimum floating size, taller
        # than the program asked for: every row of it must be painted.
        for tool in ("sway", "swaymsg", "grim", "Xwayland", "unshare", "setpriv"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed (tools/install-deps.sh test)" % tool)
        if os.geteuid() != 0:
            self.skipTest("needs root: sway runs as an unprivileged user made for it, in a namespace of its own")
        user = "tirvasol-wl"
        if subprocess.run(["id", user], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin", user], check=True, capture_output=True)
        top = tempfile.mkdtemp(prefix="tirvasol-sway-", dir="/var/tmp")  # the session has a /tmp of its own
        self.addCleanup(shutil.rmtree, top, True)
        os.chmod(top, 0o755)
        work = os.path.join(top, "work")
        os.makedirs(work)
        with open(os.path.join(work, "TIRVASOL.DAT"), "wb") as f:
            f.write(cookie_file(LONG))
        shutil.chown(work, user, user)
        shutil.chown(os.path.join(work, "TIRVASOL.DAT"), user, user)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sway_session.sh")
        session = subprocess.Popen(["unshare", "-mnpf", "--kill-child", "bash", script,
                                    os.path.abspath(BINARY), top, user],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=die_with_parent)

        def stop():
            open(os.path.join(top, "stop"), "w").close()
            try:
                session.wait(30)
            except subprocess.TimeoutExpired:
                session.kill()
                session.wait(5)
        self.addCleanup(stop)
        seen = {}

        def painted():
            failed = os.path.join(top, "failed")
            if os.path.exists(failed):
                with open(failed) as f:
                    self.fail(f.read())
            try:
                with open(os.path.join(top, "tree.json")) as f:
                    tree = json.load(f)
            except (OSError, ValueError):
                return False
            views = []
            todo = [tree]
            while todo:
                n = todo.pop()
                todo += n.get("nodes", []) + n.get("floating_nodes", [])
                if n.get("shell") == "xwayland" and n.get("name") == "tirvasol":
                    views.append(n)
            if not views:
                return False
            r, wr = views[0]["rect"], views[0]["window_rect"]
            box = (r["x"] + wr["x"], r["y"] + wr["y"], wr["width"], wr["height"])
            out = subprocess.run(["convert", os.path.join(top, "shot.png"), "-depth", "8", "ppm:-"],
                                 capture_output=True, timeout=20)
            if out.returncode != 0:
                return False
            shot = parse_ppm(out.stdout)
            x, y, w, h = box
            # Inside the thin border every row shows the window's light
            # background (between the letters where the saying is); an
            # unpainted row has none of it.
            rows = [shot.count(x + 1, y + row, w - 2, 1, lambda r_, g, b: r_ + g + b > 600) for row in range(1, h - 1)]
            seen.update(box=box, rows=rows, ink=shot.count(x + 2, y + 2, w - 4, h - 4, dark))
            return all(n > (w - 2) // 5 for n in rows) and seen["ink"] > 100
        deadline = time.monotonic() + 60
        while not painted():
            if time.monotonic() > deadline:
                self.fail("the window under sway was not painted whole: last seen %s" % seen)
            time.sleep(0.2)
        x, y, w, h = seen["box"]
        self.assertGreater(h, 21 + 2, "sway gave the window no larger size: %s" % (seen["box"],))
        if os.environ.get("TV_DESKTOP_SHOTS"):
            shutil.copy(os.path.join(top, "shot.png"), os.path.join(os.environ["TV_DESKTOP_SHOTS"], "sway.png"))
        # sway keeps the window where it put it and says nothing of the place
        # the program asks for afterwards: a right click on the window as it
        # shows still opens the dialog.
        inside = ["nsenter", "-t", str(first_child(session.pid)), "-m", "-n", "--", "setpriv", "--reuid=" + user,
                  "--regid=" + user, "--clear-groups", "env", "DISPLAY=:0"]
        for args in (["mousemove", x + w // 2, y + h // 2], ["click", 3]):
            subprocess.run(inside + ["xdotool"] + [str(a) for a in args], check=True, capture_output=True, timeout=20)

        def dialog():
            with open(os.path.join(top, "tree.json")) as f:
                tree = json.load(f)
            todo, names = [tree], []
            while todo:
                n = todo.pop()
                todo += n.get("nodes", []) + n.get("floating_nodes", [])
                if n.get("shell") == "xwayland":
                    names.append(n.get("name"))
            seen["views"] = names
            return len(names) > 1
        deadline = time.monotonic() + 30
        while not dialog():
            if time.monotonic() > deadline:
                self.fail("no dialog after a right click on the window under sway: %s" % seen)
            time.sleep(0.2)

    def test_UnderMutterTheFirstStartIsAtTheCornerPaintedAndAsksNothing(self):
        # GNOME's compositor, headless, with XWayland, in a namespace of its
        # own; its commands run in there through nsenter.
        for tool in ("mutter", "Xwayland", "dbus-run-session", "unshare", "nsenter"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed (tools/install-deps.sh test)" % tool)
        if os.geteuid() != 0:
            self.skipTest("needs root for a namespace of its own")
        top = tempfile.mkdtemp(prefix="tirvasol-mutter-", dir="/var/tmp")  # the session has a /tmp of its own
        self.addCleanup(shutil.rmtree, top, True)
        work = os.path.join(top, "work")
        os.makedirs(work)
        with open(os.path.join(work, "TIRVASOL.DAT"), "wb") as f:
            f.write(cookie_file(LONG))
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutter_session.sh")
        session = subprocess.Popen(["unshare", "-mnpf", "--kill-child", "bash", script, top, os.path.abspath(BINARY),
                                    os.path.dirname(os.path.abspath(__file__))],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=die_with_parent)
        # Its end ends the namespaces' first process, and so mutter and all.
        self.addCleanup(lambda: (session.poll() is None and session.kill(), session.wait(10)))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work,
               "USER_INI": os.path.join(work, "profile.db"), "XDG_RUNTIME_DIR": os.path.join(top, "rt")}
        env.update((k, v) for k, v in os.environ.items() if k.endswith("SAN_OPTIONS"))  # a sanitized build's
        def first_process():
            return first_child(session.pid)
        seen = {}
        deadline = time.monotonic() + 20
        while not first_process():
            self.assertLess(time.monotonic(), deadline, "the namespaces did not start")
            time.sleep(0.05)
        inside = ["nsenter", "-t", str(first_process()), "-m", "-n", "--"]

        def run(*argv):
            return subprocess.run(inside + [str(a) for a in argv], env=env, capture_output=True, timeout=20)

        def display():
            if session.poll() is not None:
                with open(os.path.join(top, "mutter.log"), errors="replace") as f:
                    self.fail("mutter ended: " + f.read()[-400:])
            socks = run("ls", "/tmp/.X11-unix").stdout.decode().split()
            auth = [n for n in os.listdir(env["XDG_RUNTIME_DIR"]) if n.startswith(".mutter-Xwaylandauth.")] \
                if os.path.isdir(env["XDG_RUNTIME_DIR"]) else []
            return socks and auth and (":" + socks[0][1:], os.path.join(env["XDG_RUNTIME_DIR"], auth[0]))
        def wait_for(cond, what, timeout):
            deadline = time.monotonic() + timeout
            while not (value := cond()):
                if time.monotonic() > deadline:
                    self.fail("timed out waiting for %s; last seen %s" % (what, seen))
                time.sleep(0.1)
            return value
        env["DISPLAY"], env["XAUTHORITY"] = wait_for(display, "mutter's X display", timeout=60)
        with open(os.path.join(top, "stderr.txt"), "wb") as err:
            # Entering the mount namespace resets the folder: --wd sets it again.
            prog = subprocess.Popen(inside[:-1] + ["--wd=" + work, "--", os.path.abspath(BINARY)], env=env,
                                    stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err, preexec_fn=die_with_parent)
        self.addCleanup(lambda: (prog.poll() is None and prog.kill(), prog.wait(10)))

        def window():
            found = run("xdotool", "search", "--onlyvisible", "--name", "^tirvasol$").stdout.split()
            return found and int(found[0])
        win = wait_for(window, "the main window under mutter", timeout=60)
        wait_for(lambda: "_TIRVASOL_PLACED(" in run("xprop", "-id", win).stdout.decode(),
                   "mutter to finish placing the window", timeout=30)

        def geometry():
            vals = dict(line.partition("=")[::2] for line in
                        run("xdotool", "getwindowgeometry", "--shell", win).stdout.decode().split())
            return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])

        def at_corner_and_painted():
            x, y, w, h = seen["geometry"] = geometry()
            if x not in (-1, 0) or 800 - (y + h) not in (-1, 0):
                return False
            out = run("import", "-window", win, "-depth", "8", "ppm:-")
            seen["import"] = out.returncode, out.stderr[-200:]
            if out.returncode != 0:
                return False
            shot = parse_ppm(out.stdout)
            rows = seen["rows"] = [shot.count(1, r, w - 2, 1, lambda r_, g, b: r_ + g + b > 600) for r in range(1, h - 1)]
            return all(n > (w - 2) // 5 for n in rows) and shot.count(2, 2, w - 4, h - 4, dark) > 100
        wait_for(at_corner_and_painted, "the window at the lower-left corner, painted in every row", timeout=40)
        # Nothing the user did: the end asks nothing and stores nothing.
        prog.send_signal(signal.SIGTERM)
        try:
            code = prog.wait(20)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end on SIGTERM (a prompt?) at %s" % (seen,))
        with open(os.path.join(top, "stderr.txt"), errors="replace") as f:
            self.assertEqual(code, 0, f.read()[-2000:])
        self.assertFalse(os.path.exists(env["USER_INI"]), "a record was stored")

    def test_OnlyAWaylandDisplayRunsOnWaylandAndX11AloneGivesOneSentence(self):
        # A real Wayland compositor (weston, headless) without XWayland: the
        # program runs there, on its Wayland backend.
        runtime = tempfile.mkdtemp(prefix="tirvasol-wayland-")
        self.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("TIRVASOL_BACKEND", None)
        env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-tirvasol-test")
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=wayland-tirvasol-test",
                                   "--no-config"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  preexec_fn=die_with_parent)
        self.addCleanup(lambda: (weston.kill(), weston.wait(5)))
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(runtime, "wayland-tirvasol-test")):
            self.assertLess(time.monotonic(), deadline, "weston did not start")
            time.sleep(0.05)
        # The protocol log (WAYLAND_DEBUG) tells when the window's first
        # pixels went to the compositor.
        log = os.path.join(runtime, "stderr.txt")
        with open(log, "wb") as err:
            prog = subprocess.Popen([BINARY], env=dict(env, WAYLAND_DEBUG="1"), cwd=runtime, stdout=subprocess.DEVNULL,
                                    stderr=err, stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.addCleanup(lambda: prog.poll() is None and (prog.kill(), prog.wait(5)))

        def shown():
            with open(log, "rb") as f:
                text = f.read()
            return b"xdg_toplevel" in text and b"wl_surface@3.attach" in text
        while not shown():
            self.assertIsNone(prog.poll(), "the program ended on a Wayland-only display")
            self.assertLess(time.monotonic(), deadline + 30, "no window on weston")
            time.sleep(0.05)
        prog.terminate()
        self.assertEqual(prog.wait(20), 0)
        # The X11 backend asked for by name: one sentence that names XWayland.
        out = subprocess.run([BINARY], env=dict(env, TIRVASOL_BACKEND="x11"), capture_output=True, timeout=20,
                             stdin=subprocess.DEVNULL)
        self.assertEqual(out.returncode, 1)
        err = out.stderr.decode()
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn("X11", err)
        self.assertIn("XWayland", err)
        # Without any display: one sentence too, naming DISPLAY.
        env.pop("WAYLAND_DISPLAY")
        out = subprocess.run([BINARY], env=env, capture_output=True, timeout=20, stdin=subprocess.DEVNULL)
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stderr.decode().count("\n"), 1, out.stderr)
        self.assertIn("DISPLAY", out.stderr.decode())

if __name__ == "__main__":
    BINARY, HELPER = test_main([DesktopsTest], __doc__, 2)
    os.environ.setdefault("TV_DESKTOP_HELPER", HELPER)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main(verbosity=2)
