#!/usr/bin/env python3
"""The real program on its Wayland backend: under sway (headless) with the
layer shell, where it places its windows itself, and with xdg toplevels only
(sway without the layer shell for the program, and weston), where the
compositor places them.

sway refuses to run as root: as root the tests run it as the unprivileged
user tvwl (made when missing). Input: the pointer through a virtual pointer
device (wayland_pointer_device), keys with wtype; pictures with grim (sway)
and weston-screenshooter (weston).

Usage: wayland_test.py BINARY POINTER_DEVICE [unittest arguments]
       wayland_test.py --list   (one test name a line, for CTest)"""

import glob
import json
import os
import pwd
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from behaviours import Behaviours  # noqa: E402
from harness import (CANCEL, CLOSE, LONG, OK, REVERSE, START, ProgramWatch, cookie_file, dark, desktop_helper,  # noqa: E402
                     die_with_parent, pack_record, parse_ppm, start_xvfb, test_main)

BINARY = None
POINTER_DEVICE = None
W, H = 1024, 768
BG = (0x30, 0x60, 0xA0)  # the outputs' background
USER = "tvwl"


def run_as_user():
    """setpriv arguments that run a command as the unprivileged test user
    (made when missing), or [] when the tests do not run as root."""
    if os.geteuid() != 0:
        return []
    try:
        pw = pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin", USER], check=True)
        pw = pwd.getpwnam(USER)
    return ["setpriv", "--reuid=%d" % pw.pw_uid, "--regid=%d" % pw.pw_gid, "--clear-groups"]


class Session(ProgramWatch):
    """A headless Wayland compositor with the program's profile and cookie
    file (and FILES, name to bytes) beside it; everything started is stopped
    by close(). It also gives the calls of harness.Desktop that the shared
    behaviours (behaviours.py) use."""

    def __init__(self, test, compositor="sway", cookies=LONG, record=None, env=None, scale=None, on_x11=False,
                 files=None):
        self.test = test
        self.tmp = tempfile.mkdtemp(prefix="tirvasol-wayland-")
        os.chmod(self.tmp, 0o755)
        self.runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.work = os.path.join(self.tmp, "work")
        os.mkdir(self.work)
        self.profile = os.path.join(self.tmp, "profile.db")
        if cookies is not None:
            self.write("TIRVASOL.DAT", cookie_file(cookies))
        for name, content in (files or {}).items():
            self.write(name, content)
        if record is not None:
            self.store_record(record)
        self.procs = []
        self.proc = None
        self.pointer = None
        self.compositor = compositor
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.tmp, USER_INI=self.profile,
                        XDG_CACHE_HOME=os.path.join(self.tmp, ".cache"), TIRVASOL_BACKEND="wayland")
        self.env.update(env or {})
        self.log = open(os.path.join(self.tmp, "compositor.log"), "wb")
        self.xvfb = None
        if compositor == "sway":
            self.start_sway(scale, on_x11)
        else:
            self.start_weston()
        test.addCleanup(self.close)

    # ------------------------------------------------------------ set-up
    def write(self, name, content):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(content)

    def start_sway(self, scale, on_x11):
        """sway on its headless backend, or with ON_X11 on its X11 backend in
        a private Xvfb: there each output is an X window, and closing the
        window takes the output away (sway 1.7 cannot take a headless output
        away again)."""
        priv = run_as_user()
        if priv:
            pw = pwd.getpwnam(USER)
            os.chown(self.runtime, pw.pw_uid, pw.pw_gid)
        conf = os.path.join(self.tmp, "sway.conf")
        with open(conf, "w") as f:
            f.write("xwayland disable\n")
            f.write("output * bg #%02x%02x%02x solid_color\n" % BG)
            if not on_x11:  # an X11 output is a window of W x H already
                f.write("output HEADLESS-1 resolution %dx%d%s\n" % (W, H, " scale %d" % scale if scale else ""))
        os.chmod(conf, 0o644)
        env = dict(PATH=os.environ.get("PATH", "/usr/bin:/bin"), XDG_RUNTIME_DIR=self.runtime,
                   WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        if on_x11:
            self.xvfb, self.display = start_xvfb(["-screen", "0", "%dx%dx24" % (2 * W + 64, H + 64)])
            self.procs.append(self.xvfb)
            # sway's X11 backend looks these atoms up without making them:
            # on a fresh server its windows would take no close request.
            for atom in ("WM_PROTOCOLS", "WM_DELETE_WINDOW"):
                subprocess.run(["xprop", "-root", "-f", "_TV_ATOM", "32a", "-set", "_TV_ATOM", atom],
                               env=dict(self.env, DISPLAY=self.display), check=True, timeout=20)
            env.update(WLR_BACKENDS="x11", DISPLAY=self.display)
        self.server = subprocess.Popen(priv + ["env", "-i"] + ["%s=%s" % kv for kv in env.items()]
                                       + ["sway", "-c", conf], stdin=subprocess.DEVNULL, stdout=self.log,
                                       stderr=self.log, preexec_fn=die_with_parent)
        self.wait_for(lambda: self.socket() and glob.glob(os.path.join(self.runtime, "sway-ipc.*")),
                      "sway's sockets")
        self.env.update(WAYLAND_DISPLAY=self.socket(),
                        SWAYSOCK=glob.glob(os.path.join(self.runtime, "sway-ipc.*"))[0])
        self.wait_for(lambda: self.swaymsg("-t", "get_outputs", check=False), "sway's outputs")
        self.pointer = subprocess.Popen([POINTER_DEVICE], env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, preexec_fn=die_with_parent)
        self.procs.append(self.pointer)
        self.device_said("ready")
        self.move(W - 1, 0)

    def start_weston(self):
        self.server = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman",
                                        "--width=%d" % W, "--height=%d" % H, "--socket=wayland-tv",
                                        "--no-config", "--debug"], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=self.log, stderr=self.log, preexec_fn=die_with_parent)
        self.wait_for(lambda: os.path.exists(os.path.join(self.runtime, "wayland-tv")), "weston's socket")
        self.env["WAYLAND_DISPLAY"] = "wayland-tv"

    def x_windows(self):
        """The ids of the top-level X windows on the Xvfb of sway on X11."""
        out = subprocess.run(["xwininfo", "-root", "-children"], env=dict(self.env, DISPLAY=self.display),
                             capture_output=True, timeout=20, check=True).stdout.decode()
        return {int(t.split()[0], 16) for t in out.splitlines() if t.strip().startswith("0x")}

    def socket(self):
        for p in sorted(glob.glob(os.path.join(self.runtime, "wayland-*"))):
            if not p.endswith(".lock"):
                return os.path.basename(p)
        return None

    def close(self):
        if self.log.closed:
            return
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait(5)
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait(5)
        self.log.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ------------------------------------------------------------ the program
    def start(self, wait_main=True):
        """Starts the program; returns the main window's box once it shows
        (alone on the screen). With TV_DESKTOP_FACE_RECORD=1, a first start
        writes the font's record before, as on the X11 desktops."""
        record = os.path.join(self.env["XDG_CACHE_HOME"], "tirvasol", "face")
        if os.environ.get("TV_DESKTOP_FACE_RECORD") == "1" and not os.path.exists(record):
            warm = subprocess.Popen([BINARY], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
            self.wait_for(lambda: os.path.exists(record) or warm.poll() is not None or self.main_box(),
                          "the font's record to be written")
            if warm.poll() is None:
                warm.kill()
            warm.wait(10)
            # Its surface goes with its connection; a test's screen may show
            # other boxes, so this waits a while at most.
            deadline = time.monotonic() + 5
            while self.main_box() and time.monotonic() < deadline:
                time.sleep(0.1)
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        self.known = set()
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([BINARY], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err, preexec_fn=die_with_parent)
        if not wait_main:
            return None
        self.main = self.wait_for(self.main_box, "the main window")
        return self.main

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %d s; stderr: %s" % (timeout, self.stderr()))

    def wait_for(self, cond, what, timeout=30, step=0.1, report=True):
        deadline = time.monotonic() + timeout
        last = None
        while True:
            last = cond()
            if last:
                return last
            if self.proc is not None and self.proc.poll() is not None:
                raise AssertionError("the program ended (%s) while waiting for %s; stderr: %s"
                                     % (self.proc.returncode, what, self.stderr()))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s after %d s; last seen: %r; boxes on the screen: %r"
                                     % (what, timeout, last, self.boxes_seen() if report else "-"))
            time.sleep(step)

    def boxes_seen(self):
        try:
            return self.box_of(self.screenshot())
        except Exception as e:  # noqa: BLE001 - only for the report
            return str(e)

    # ------------------------------------------------------------ input
    def device_said(self, want):
        if not select.select([self.pointer.stdout], [], [], 20)[0]:
            raise AssertionError("the pointer device did not answer")
        line = self.pointer.stdout.readline().decode().strip()
        if line != want:
            raise AssertionError("the pointer device said %r" % line)

    def pointer_do(self, line):
        self.pointer.stdin.write((line + "\n").encode())
        self.pointer.stdin.flush()
        self.device_said("ok")

    def move(self, x, y):
        self.pointer_do("move %d %d %d %d" % (x, y, W, H))

    def click(self, x, y, button=1):
        self.move(x, y)
        self.pointer_do("press %d" % button)
        self.pointer_do("release %d" % button)
        self.move(W - 1, 0)  # out of the pictures

    def drag(self, x0, y0, x1, y1, steps=8):
        self.move(x0, y0)
        self.pointer_do("press 1")
        for i in range(1, steps + 1):
            self.move(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
            time.sleep(0.02)
        self.pointer_do("release 1")
        self.move(W - 1, 0)

    def swaymsg(self, *args, check=True):
        out = subprocess.run(["swaymsg", "-r"] + list(args), env=self.env, capture_output=True, timeout=20)
        if check and out.returncode != 0:
            raise AssertionError("swaymsg %s failed: %s" % (args, out.stderr.decode()))
        return json.loads(out.stdout) if out.returncode == 0 and out.stdout.strip() else None

    def toplevels(self):
        """Sway's toplevels of the program: (title, (x, y, w, h)) top-left origin."""
        found = []

        def walk(node):
            if node.get("app_id") == "tirvasol":
                r = node["rect"]
                found.append((node.get("name"), (r["x"], r["y"], r["width"], r["height"])))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.swaymsg("-t", "get_tree"))
        return found

    # ------------------------------------------------------------ pictures
    def screenshot(self, output=None):
        if self.compositor == "sway":
            png = subprocess.run(["grim"] + (["-o", output] if output else []) + ["-"], env=self.env,
                                 capture_output=True, timeout=30, check=True).stdout
        else:
            shots = os.path.join(self.tmp, "shots")
            shutil.rmtree(shots, ignore_errors=True)
            os.mkdir(shots)
            subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, capture_output=True, timeout=30,
                           check=True)
            with open(glob.glob(os.path.join(shots, "*.png"))[0], "rb") as f:
                png = f.read()
        ppm = subprocess.run(["convert", "png:-", "ppm:-"], input=png, capture_output=True, timeout=30,
                             check=True).stdout
        return parse_ppm(ppm)

    @staticmethod
    def box_of(shot, rows=None, bg=BG, outside=None):
        """The bounding box (x, y, w, h; top-left origin) of what is not the
        background, within the rows ROWS (a range) when given and outside
        the box OUTSIDE; None if none. The top-right corner, where the
        pointer waits, is left out."""
        x0 = y0 = 1 << 30
        x1 = y1 = -1
        ox, oy, ow, oh = outside or (0, 0, 0, 0)
        for y in rows if rows is not None else range(shot.height):
            row = shot.rgb[3 * y * shot.width:3 * (y + 1) * shot.width]
            xs = [x for x in range(shot.width if y >= 64 else shot.width - 64) if tuple(row[3 * x:3 * x + 3]) != bg
                  and not (oy <= y < oy + oh and ox <= x < ox + ow)]
            if xs:
                x0, x1 = min(x0, xs[0]), max(x1, xs[-1])
                y0, y1 = min(y0, y), max(y1, y)
        return None if x1 < 0 else (x0, y0, x1 - x0 + 1, y1 - y0 + 1)

    def main_box(self):
        """Where the main window shows, while it is all that shows."""
        return self.box_of(self.screenshot())

    def wait_box(self, want, what):
        return self.wait_for(lambda: self.main_box() == want or None, what) and want

    # ------------------------------------------------------------ as harness.Desktop
    # A window is its box on the screen (x, y, w, h; top-left origin) for
    # the main window and the dialog, layer surfaces that only pictures
    # show, and its title for a message box, an xdg toplevel that sway lists.
    def titles(self):
        return [t for t, _ in self.toplevels()]

    def geometry(self, win):
        if isinstance(win, str):
            return dict(self.toplevels())[win]
        return win

    def ink(self, win, margin=3):
        x, y, w, h = self.geometry(win)
        return self.screenshot().count(x + margin, y + margin, w - 2 * margin, h - 2 * margin, dark)

    def open_dialog(self, how="right"):
        """The settings dialog by a right click on the main window, or a
        double click."""
        x, y, w, h = self.main
        if how == "right":
            self.click(x + w // 2, y + h // 2, button=3)
        else:
            # At a person's pace: a compositor's focus can change between the
            # clicks (a surface mapped under the pointer at the first press).
            self.move(x + w // 2, y + h // 2)
            for step in ("press 1", "release 1", "press 1", "release 1"):
                self.pointer_do(step)
                time.sleep(0.06)
            self.move(W - 1, 0)
        return self.wait_for(lambda: self.box_of(self.screenshot(), outside=self.main), "the settings dialog")

    def click_dialog(self, dlg, ux, uy, button=1):
        x, y, w, h = dlg
        self.click(int(x + ux * w / 261.0), int(y + h - uy * h / 143.0), button)

    def new_window(self):
        fresh = [t for t in self.titles() if t not in self.known]
        return fresh[0] if fresh else None

    def wait_new_window(self, what):
        """A new box, once it shows: sway lists it a moment before it draws it."""
        def drawn():
            title = self.new_window()
            if title is None:
                return None
            x, y, w, h = self.geometry(title)
            return title if self.screenshot().count(x, y, w, h, lambda *rgb: rgb != BG) > w * h // 2 else None
        title = self.wait_for(drawn, what)
        self.known.add(title)
        return title

    def visible_windows(self):
        return self.titles()

    def find_window(self, title):
        """A message box by its title; "tirvasol", the main window's name,
        finds the main window while no box is up."""
        if title in self.titles():
            return title
        if title == "tirvasol" and not self.titles():
            self.main = self.main_box()
            return self.main
        return None

    def title(self, win):
        return win

    def lower_left(self, win):
        return lower_left(self.geometry(win))

    def wait_gone(self, win, what):
        if isinstance(win, str):
            self.wait_for(lambda: win not in self.titles(), what)
            self.known.discard(win)
        else:
            self.wait_for(lambda: self.box_of(self.screenshot(), outside=self.main) != win, what)

    def answer(self, box, yes, what="the message box to close"):
        self.keys("Return" if yes else "Tab", *([] if yes else ["Return"]))
        self.wait_gone(box, what)

    def keys(self, *names):
        """Key names, or chords like "Control_L+c", pressed in one run of wtype
        after a pause that lets the program take its keyboard's keymap; or
        wtype's own arguments when the first starts with "-"."""
        if names and names[0].startswith("-"):
            args = list(names)
        else:
            mods = {"Shift_L": "shift", "Control_L": "ctrl", "Alt_L": "alt"}
            args = ["-s", "1000"]
            for name in names:
                *held, key = name.split("+")
                for m in held:
                    args += ["-M", mods[m]]
                args += ["-k", key]
                for m in reversed(held):
                    args += ["-m", mods[m]]
        out = subprocess.run(["wtype"] + args, env=self.env, capture_output=True, timeout=20)
        if out.returncode != 0:
            raise AssertionError("wtype failed: %s" % out.stderr.decode())

    def type(self, text):
        self.keys("-s", "1000", "-d", "20", "--", text)

    def keyboard_layout(self, args):
        """Nothing to do: wtype's keyboard brings a keymap with the keys it
        presses, dead keys included."""

    def add_to_keymap(self, keysyms):
        """Nothing to do, as for keyboard_layout."""

    def sync(self, win=None, timeout=30):
        """No client can ask a Wayland program whether it has handled its
        input: returns once the program's main thread sleeps in its poll
        twice in a row, with a screenshot (a round trip through the
        compositor, which sends out what it has first) between."""
        wchan = "/proc/%d/wchan" % self.proc.pid

        def asleep():
            with open(wchan) as f:
                return "poll" in f.read()
        seen = []

        def twice():
            seen.append(asleep())
            self.screenshot()
            return len(seen) >= 2 and seen[-1] and seen[-2]
        self.wait_for(twice, "the program to wait again", timeout=timeout)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def terminate(self):
        self.proc.terminate()


def lower_left(box):
    """A box's lower-left corner in the program's coordinates (origin at the
    screen's lower-left, y up)."""
    x, y, w, h = box
    return (x, H - (y + h))


class LayerShellTest(unittest.TestCase):
    def test_FirstAndStoredPlaces(self):
        # A fresh profile: the frame's lower-left corner at the output's, its
        # thin border just outside. A stored place is honoured as it is.
        for label, record, corner in [("fresh profile", None, (-1, -1)),
                                      ("stored place", pack_record(x=START[0], y=START[1]), START)]:
            with self.subTest(label):
                s = Session(self, record=record)
                box = s.start()
                x, y = corner
                # The part of the frame on the screen.
                self.assertEqual(lower_left(box), (max(0, x), max(0, y)), box)
                if x < 0:
                    self.assertLess(box[2], W)
                s.close()

    def test_DragMovesTheWindowAndTheEndSavesItsPlace(self):
        s = Session(self, record=pack_record(x=START[0], y=START[1]))
        box = s.start()
        x, y, w, h = box
        s.drag(x + w // 2, y + h // 2, x + w // 2 + 150, y + h // 2 - 500)
        moved = (x + 150, y - 500, w, h)
        s.wait_box(moved, "the window at the end of the drag")
        # The settings dialog by a right click, below the main window now; at
        # 32 dialog units from the output's lower-left corner. Close asks
        # whether to save, and Yes stores the new place.
        s.click(x + 150 + w // 2, y - 500 + h // 2, button=3)
        dialog = s.wait_for(lambda: s.box_of(s.screenshot(), rows=range(y - 500 + h + 2, H)), "the settings dialog")
        dx, dy, dw, dh = dialog
        left, bottom = lower_left(dialog)
        self.assertAlmostEqual(left, 32 * dw / 261.0, delta=1.5, msg=dialog)
        self.assertAlmostEqual(bottom, 32 * dh / 143.0, delta=1.5, msg=dialog)
        s.click(int(dx + CLOSE[0] * dw / 261.0), int(dy + dh - CLOSE[1] * dh / 143.0))
        prompt = s.wait_for(lambda: [t for t in s.toplevels() if t[0] == "TIRVASOL"], "the save prompt")
        self.assertEqual(len(prompt), 1, prompt)
        s.keys("-s", "1000", "-k", "Return")
        self.assertEqual(s.wait_exit(), 0, s.stderr())
        rec = s.stored_record()
        self.assertEqual((rec["x"], rec["y"]), (START[0] + 150, START[1] + 500))

    def test_AltF7MovesByKeys(self):
        s = Session(self, record=pack_record(x=START[0], y=START[1]))
        x, y, w, h = s.start()
        s.click(x + w // 2, y + h // 2)  # the keyboard on demand: a click gives it
        s.move(W - 1, 0)
        # One run of wtype: its keyboard comes and goes with it, and the pause
        # first lets the program take the new keyboard's keymap.
        s.keys("-s", "1000", "-M", "alt", "-k", "F7", "-m", "alt", "-s", "300", "-k", "Right", "-k", "Right",
               "-k", "Up", "-s", "100", "-k", "Return")
        s.wait_box((x + 16, y - 8, w, h), "the window 16 pixels right and 8 up")

    def test_DialogByEitherWayAndItsButtons(self):
        # Opened by a right click or by the context-menu key (the keyboard on
        # demand: a click on the window gives it); Cancel forgets a change,
        # OK keeps it, and the end then asks to save it.
        # The window high up, so that the dialog shows below it.
        s = Session(self, record=pack_record(x=START[0], y=600, reverse=1))
        x, y, w, h = s.start()

        def dialog():
            return s.box_of(s.screenshot(), rows=range(y + h + 2, H))

        def gone():
            return s.main_box() == (x, y, w, h)
        for how, button in [("right click", CANCEL), ("context-menu key", OK)]:
            with self.subTest(how):
                if how == "right click":
                    s.click(x + w // 2, y + h // 2, button=3)
                else:
                    s.click(x + w // 2, y + h // 2)
                    s.main_box()
                    s.keys("-s", "1000", "-k", "Menu")
                dx, dy, dw, dh = s.wait_for(dialog, "the settings dialog by the " + how)
                at = lambda u: (int(dx + u[0] * dw / 261.0), int(dy + dh - u[1] * dh / 143.0))  # noqa: E731
                s.click(*at(REVERSE))  # "Reverse characters" off
                s.click(*at(button))
                s.wait_for(gone, "the dialog to close")
        s.proc.terminate()
        prompt = s.wait_for(lambda: [t for t in s.toplevels() if t[0] == "TIRVASOL"], "the save prompt")
        self.assertEqual(len(prompt), 1, prompt)
        s.keys("-s", "1000", "-k", "Return")
        self.assertEqual(s.wait_exit(), 0, s.stderr())
        self.assertEqual(s.stored_record()["reverse"], 0)

    def test_ClipboardBothWays(self):
        # Ctrl+C on the window copies the saying (wl-paste reads it); the
        # file name, selected as the dialog opens, is the primary selection;
        # text that wl-copy offers is pasted into it with Ctrl+V, and Close
        # saves it.
        s = Session(self, record=pack_record(x=START[0], y=600))
        with open(os.path.join(s.work, "PASTED.DAT"), "wb") as f:
            f.write(cookie_file(LONG))
        x, y, w, h = s.start()
        s.click(x + w // 2, y + h // 2)
        s.keys("-s", "1000", "-M", "ctrl", "-k", "c", "-m", "ctrl")

        def pasted(*which):
            out = subprocess.run(["wl-paste", "-n"] + list(which), env=s.env, capture_output=True, timeout=20)
            return out.stdout if out.returncode == 0 and out.stdout else None
        self.assertEqual(s.wait_for(pasted, "the saying on the clipboard"), LONG[0])
        copier = subprocess.Popen(["wl-copy", "--foreground", "PASTED.DAT"], env=s.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        s.procs.append(copier)
        s.wait_for(lambda: pasted() == b"PASTED.DAT", "wl-copy's text on the clipboard")
        s.click(x + w // 2, y + h // 2, button=3)
        dx, dy, dw, dh = s.wait_for(lambda: s.box_of(s.screenshot(), rows=range(y + h + 2, H)), "the dialog")
        at = lambda u: (int(dx + u[0] * dw / 261.0), int(dy + dh - u[1] * dh / 143.0))  # noqa: E731
        self.assertEqual(s.wait_for(lambda: pasted("--primary"), "the selected file name as the primary selection"),
                         b"TIRVASOL.DAT")
        s.keys("-s", "1000", "-M", "ctrl", "-k", "v", "-m", "ctrl")
        s.click(*at(CLOSE))
        s.wait_for(lambda: [t for t in s.toplevels() if t[0] == "TIRVASOL"], "the save prompt")
        s.keys("-s", "1000", "-k", "Return")
        s.wait_exit()
        self.assertEqual(s.stored_record()["name"], b"PASTED.DAT")

    def test_ScaleTwoDrawsAtTheOutputsPixels(self):
        # At scale 2 the program draws at 192 dots per inch: the same window,
        # twice as large in the output's pixels, at the same corner.
        # Its buffers are a whole number of logical pixels (an odd size is
        # padded), as the protocol asks and newer compositors enforce.
        boxes = {}
        for scale in (1, 2):
            s = Session(self, scale=scale, env={"WAYLAND_DEBUG": "1"})
            boxes[scale] = s.start()
            sizes = re.findall(r"create_buffer\(new id wl_buffer@\d+, 0, (\d+), (\d+),", s.stderr())
            self.assertTrue(sizes)
            self.assertEqual([wh for wh in sizes if int(wh[0]) % scale or int(wh[1]) % scale], [], scale)
            s.close()
        (x1, y1, w1, h1), (x2, y2, w2, h2) = boxes[1], boxes[2]
        self.assertEqual((lower_left(boxes[1]), lower_left(boxes[2])), ((0, 0), (0, 0)), boxes)
        self.assertGreaterEqual(h2, 2 * h1 - 3, boxes)
        self.assertGreater(w2, w1, boxes)

    def test_StoredPlaceOnASecondOutput(self):
        # A place on a second output (right of the first, and taller: its
        # lower edge is the screen's) puts the window on that output, at the
        # place.
        s = Session(self, record=pack_record(x=W + 200, y=START[1]))
        s.swaymsg("create_output")
        s.wait_for(lambda: len(s.swaymsg("-t", "get_outputs")) == 2, "the second output")
        s.move(W - 1, 0)
        mode = [o["current_mode"] for o in s.swaymsg("-t", "get_outputs") if o["name"] == "HEADLESS-2"][0]
        s.start()
        box = s.wait_for(lambda: s.box_of(s.screenshot("HEADLESS-2")), "the window on the second output")
        x, y, w, h = box
        self.assertEqual((x, mode["height"] - (y + h)), (200, START[1]), box)
        self.assertIsNone(s.box_of(s.screenshot("HEADLESS-1")))

    def test_WindowOnARemovedOutputComesBackPaintedWithItsDialog(self):
        # The window at its stored place on a second output (sway on X11,
        # where an output is a window that can be closed); when that output
        # goes, the window comes wholly onto the one left, painted whole, and
        # its dialog opens there at its place.
        s = Session(self, record=pack_record(x=W + 200, y=600), on_x11=True)
        first = s.x_windows()
        s.swaymsg("create_output")
        s.wait_for(lambda: len(s.swaymsg("-t", "get_outputs")) == 2, "the second output")
        second = [o for o in s.swaymsg("-t", "get_outputs") if o["name"] != "X11-1"][0]
        window = s.wait_for(lambda: s.x_windows() - first, "the second output's X window")
        s.move(W - 1, 0)
        s.start()
        x, y, w, h = s.wait_for(lambda: s.box_of(s.screenshot(second["name"])), "the window on the second output")
        self.assertEqual((x, second["rect"]["height"] - (y + h)), (200, 600), (x, y, w, h))
        subprocess.run([desktop_helper(), "close", str(window.pop())], env=dict(s.env, DISPLAY=s.display),
                       check=True, timeout=20)
        s.wait_for(lambda: len(s.swaymsg("-t", "get_outputs")) == 1, "the second output to go")

        def back():
            shot = s.screenshot()
            box = s.box_of(shot)
            return box if box and box[2:] == (w, h) and shot.count(*box, dark) > 200 else None
        bx, by, bw, bh = s.wait_for(back, "the window painted whole on the first output")
        # Moved just far enough: against the right edge, at its height.
        self.assertEqual((bx + bw, by), (W, y), (bx, by, bw, bh))
        s.click(bx + bw // 2, by + bh // 2, button=3)
        dialog = s.wait_for(lambda: s.box_of(s.screenshot(), rows=range(by + bh + 2, H)), "the settings dialog")
        left, bottom = lower_left(dialog)
        self.assertAlmostEqual(left, 32 * dialog[2] / 261.0, delta=1.5, msg=dialog)
        self.assertAlmostEqual(bottom, 32 * dialog[3] / 143.0, delta=1.5, msg=dialog)

    def test_CompositorGoneEndsTheProgramWithOneAndTheProfileUntouched(self):
        record = pack_record(x=START[0], y=START[1])
        s = Session(self, record=record)
        x, y, w, h = s.start()
        s.drag(x + w // 2, y + h // 2, x + w // 2 + 40, y + h // 2 - 40)
        s.wait_box((x + 40, y - 40, w, h), "the window moved")
        s.server.terminate()
        self.assertEqual(s.wait_exit(), 1)
        self.assertIn("connection to the display was lost", s.stderr())
        self.assertEqual(s.stored_record()["x"], START[0])


class SharedBehavioursTest(Behaviours, unittest.TestCase):
    """The behaviours every backend shares, under sway with the layer shell."""

    def desktop(self, **kw):
        return Session(self, **kw)

    def assert_dialog_of_main(self, d, dlg):
        # A layer surface: no toplevel, so no entry in the task list.
        self.assertEqual(d.titles(), [])


class XdgShellTest(unittest.TestCase):
    def test_DragHandsTheMoveToTheCompositor(self):
        # sway with the program's layer shell off: an xdg toplevel, floated
        # (its size is fixed), placed and moved by sway alone; the end asks
        # nothing, since the program never chose a new place.
        s = Session(self, record=pack_record(x=START[0], y=START[1]), env={"TIRVASOL_NO_LAYER_SHELL": "1"})
        s.start()
        title, (x, y, w, h) = s.wait_for(lambda: s.toplevels(),
                                         "the main window as a toplevel")[0]
        self.assertEqual(title, "tirvasol", "task lists show the main window by the program's name")
        s.drag(x + w // 2, y + h // 2, x + w // 2 - 100, y + h // 2 + 60)
        # sway moves it from where the pointer was when the move came to it:
        # a step of the drag may go before.
        s.wait_for(lambda: [t for t in s.toplevels() if x - 100 <= t[1][0] <= x - 75 and y + 45 <= t[1][1] <= y + 60],
                   "sway to have moved the window about 100 pixels left and 60 down")
        s.proc.terminate()
        self.assertEqual(s.wait_exit(), 0, s.stderr())
        self.assertEqual(s.stored_record()["x"], START[0])

    def test_AltF7MovesNothingWhereTheCompositorPlaces(self):
        # A compositor that places the windows takes no place from the
        # program: the keyboard move does not start, the window stays where
        # sway put it, and the end asks nothing.
        s = Session(self, record=pack_record(x=START[0], y=START[1]), env={"TIRVASOL_NO_LAYER_SHELL": "1"})
        s.start()
        title, (x, y, w, h) = s.wait_for(lambda: s.toplevels(), "the main window as a toplevel")[0]
        s.click(x + w // 2, y + h // 2)
        s.keys("-s", "1000", "-M", "alt", "-k", "F7", "-m", "alt", "-s", "300", "-k", "Right", "-k", "Right",
               "-k", "Up", "-s", "100", "-k", "Return")
        # The keys went to the window: Ctrl+C after them copies its saying.
        s.keys("-s", "1000", "-M", "ctrl", "-k", "c", "-m", "ctrl")
        s.wait_for(lambda: subprocess.run(["wl-paste", "-n"], env=s.env, capture_output=True, timeout=20).stdout
                   == LONG[0], "the saying on the clipboard")
        self.assertEqual([t[1] for t in s.toplevels()], [(x, y, w, h)])
        s.proc.terminate()
        self.assertEqual(s.wait_exit(), 0, s.stderr())
        self.assertEqual(s.stored_record()["x"], START[0])

    def test_WindowShowsUnderWeston(self):
        s = Session(self, compositor="weston")
        s.start()

        def saying():
            shot = s.screenshot()
            # A white window with dark text somewhere on weston's desktop.
            white = shot.count(0, 40, W, H - 40, lambda r, g, b: r > 240 and g > 240 and b > 240)
            ink = shot.count(0, 40, W, H - 40, lambda r, g, b: r < 60 and g < 60 and b < 60)
            return white > 3000 and ink > 100
        s.wait_for(saying, "a white window with a saying on weston's screen")


if __name__ == "__main__":
    BINARY, POINTER_DEVICE = test_main([LayerShellTest, SharedBehavioursTest, XdgShellTest], __doc__, 2)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    unittest.main(verbosity=2)
