#!/usr/bin/python3
"""The real program as a screen reader sees it: a private X server, a private
D-Bus session with the AT-SPI bus launcher (which starts the registry), and
pyatspi in this process as the assistive technology. Without assistive
technology enabled, the bridge must not even be loaded.

The Wayland cases run sway as wayland_test.py does, with its pointer device
in TV_WAYLAND_POINTER.

Usage: atspi_test.py BINARY [unittest arguments, e.g. -k SayingChanges]
       atspi_test.py --list   (one test name a line, for CTest)
Each test needs a process of its own (pyatspi keeps the first bus it
connects to), as CTest runs them."""

import os
import socket
import subprocess
import sys
import unittest
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
from harness import (Desktop, Events, Session, application, atspi, bridge_loaded, child_with_role,  # noqa: E402
                     die_with_parent, pack_record, states, walk)
import wayland_test  # noqa: E402

# pyatspi's own deprecated calls are not the program's business.
warnings.simplefilter("ignore", DeprecationWarning)
warnings.simplefilter("ignore", ImportWarning)

BINARY = None

SAYINGS = [b"First saying", b"Second saying", b"Third saying", b"Fourth saying", b"Fifth saying",
           b"Sixth saying"]


class AtspiTest(unittest.TestCase):
    def desktop(self, enabled=True, **kw):
        d = Desktop(BINARY, **kw)
        self.addCleanup(d.close)
        d.start_xvfb()
        s = Session(d, enabled)
        self.addCleanup(s.close)
        return d, s

    def application(self, d, pyatspi):
        """The program's application object in the registry."""
        return application(d, pyatspi, d.proc.pid)

    def window(self, d, app, role, what):
        return child_with_role(d, app, role, what)

    def labels(self, box):
        """The texts of a message box: its title line, then its message."""
        return [box[i].name for i in range(box.childCount) if box[i].getRoleName() == "label"]

    def saying_label(self, frame):
        self.assertEqual(frame.childCount, 1)
        return frame[0]

    def test_ApplicationFrameAndSayingChangeAtATick(self):
        d, _ = self.desktop(cookies=SAYINGS, record=pack_record(x=100, y=100, refresh=1000))
        d.start()
        self.assertTrue(bridge_loaded(d.proc.pid))
        pyatspi = atspi(d)
        app = self.application(d, pyatspi)
        self.assertEqual(app.name, "Tirvasol")
        self.assertEqual(app.getRoleName(), "application")
        frame = self.window(d, app, "frame", "the main window")
        self.assertEqual(frame.name, "Tirvasol")
        label = self.saying_label(frame)
        self.assertEqual(label.getRoleName(), "label")
        attrs = dict(a.split(":", 1) for a in label.getAttributes())
        self.assertEqual(attrs.get("live"), "polite")
        self.assertEqual(attrs.get("container-live"), "polite")
        shown = [s.decode() for s in SAYINGS]
        first = label.queryText().getText(0, -1)
        self.assertIn(first, shown + [""])
        self.assertIn("focused", states(pyatspi, label))
        # Each tick brings a new saying: the text changes and is announced.
        events = Events(pyatspi, "object:text-changed:insert")
        self.addCleanup(events.close)
        events.wait(lambda: len([e for e in events.seen if e[2]]) >= 3, "three new sayings")
        for kind, start, text, name, role in events.seen:
            self.assertEqual((start, role), (0, "label"))
            if text:
                self.assertIn(text, shown)
        self.assertIn(label.queryText().getText(0, -1), shown + [""])
        # The bridge ends with the session: a clean exit, the application
        # gone from the registry.
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        desktop = pyatspi.Registry.getDesktop(0)
        d.wait_for(lambda: all(desktop[i] is None or desktop[i].name != "Tirvasol" for i in range(desktop.childCount)),
                   "exit", timeout=30)

    def test_OutOfCookiesIsReadAndAnnouncedOnce(self):
        d, _ = self.desktop(cookies=None, record=pack_record(x=100, y=100, refresh=200))
        d.start(wait_main=False)
        pyatspi = atspi(d)
        app = self.application(d, pyatspi)
        box = d.wait_new_window("the open error box")
        events = Events(pyatspi, "object:text-changed:insert")
        self.addCleanup(events.close)
        d.keys("Return")
        d.wait_gone(box, "the error box to close")
        frame = self.window(d, app, "frame", "the main window")
        label = self.saying_label(frame)
        events.wait(lambda: label.queryText().getText(0, -1) != "", "the out-of-cookies line")
        line = label.queryText().getText(0, -1)
        self.assertIn("cookies", line.lower())
        # Ticks every 200 ms draw the same line again: it is announced once.
        events.pump(1.5)
        inserted = [e[2] for e in events.seen if e[2]]
        self.assertEqual(inserted, [line])

    def test_DialogTabStopsAndActions(self):
        d, _ = self.desktop(cookies=SAYINGS, record=pack_record(x=100, y=100, reverse=0, refresh=1000))
        d.start()
        pyatspi = atspi(d)
        app = self.application(d, pyatspi)
        frame = self.window(d, app, "frame", "the main window")
        # No mouse: the keyboard's context-menu key opens the dialog.
        d.wait_for(lambda: "focused" in states(pyatspi, self.saying_label(frame)), "the focus in the main window")
        d.keys("Menu")
        dlg = self.window(d, app, "dialog", "the settings dialog")
        self.assertIn("modal", states(pyatspi, dlg))
        self.assertEqual(dlg.name, "Tirvasol - Fortune Cookie Thrower")

        # The twelve tab stops in order, with roles, names and states.
        stops = [o for o in walk(dlg) if "focusable" in states(pyatspi, o)]
        expected = [
            ("entry", "File name:", {"focused"}),
            ("check box", "Reverse characters", set()),
            ("push button", "Find File", set()),
            ("radio button", "Random", {"checked"}),
            ("radio button", "Sequential", set()),
            ("entry", "Refresh rate:", set()),
            ("radio button", "seconds", {"checked"}),
            ("radio button", "minutes", set()),
            ("push button", "OK", {"is default"}),  # what Enter presses
            ("push button", "Cancel", set()),
            ("push button", "Move", set()),
            ("push button", "Close", set()),
        ]
        self.assertEqual([(o.getRoleName(), o.name) for o in stops], [e[:2] for e in expected])
        for o, (role, name, extra) in zip(stops, expected):
            st = states(pyatspi, o)
            self.assertTrue({"enabled", "sensitive", "showing", "visible"} <= st, (name, st))
            for s in ("focused", "checked", "is default"):
                self.assertEqual(s in st, s in extra, (name, s, st))
        # The entry fields: labelled by the static text before them, their
        # text and caret readable.
        name_field, refresh_field = stops[0], stops[5]
        for field, label in ((name_field, "File name:"), (refresh_field, "Refresh rate:")):
            rel = [r for r in field.getRelationSet() if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            self.assertEqual([r.getTarget(0).name for r in rel], [label])
        text = name_field.queryText()
        self.assertEqual(text.getText(0, -1), "TIRVASOL.DAT")
        self.assertEqual(text.characterCount, 12)
        self.assertEqual(refresh_field.queryText().getText(0, -1), "1")
        self.assertIn(text.caretOffset, (0, 12))
        # Where its characters are, for magnifiers and mouse review.
        fx = name_field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        for i in (0, 11):
            x, y, w, h = text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS)
            self.assertTrue(w > 0 and h > 0 and fx.x <= x and x + w <= fx.x + fx.width and
                            fx.y <= y and y + h <= fx.y + fx.height, (i, (x, y, w, h), fx))
            self.assertEqual(text.getOffsetAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS), i)
        r = text.getRangeExtents(0, 12, pyatspi.DESKTOP_COORDS)
        self.assertTrue(r[2] > 0 and fx.x <= r[0], (r, fx))
        # Voice control types through EditableText, and the field's limit holds.
        edit = refresh_field.queryEditableText()
        edit.setTextContents("123456789012")
        events_limit = Events(pyatspi, "object:text-changed:insert")
        self.addCleanup(events_limit.close)
        events_limit.wait(lambda: refresh_field.queryText().getText(0, -1) == "1234567890", "the text cut to 10")
        edit.setTextContents("1")
        events_limit.wait(lambda: refresh_field.queryText().getText(0, -1) == "1", "the text set back")
        self.assertEqual(stops[4].parent.getRoleName(), "panel")
        self.assertEqual(stops[4].parent.name, "Cookie Access")
        members = [r for r in stops[3].getRelationSet() if r.getRelationType() == pyatspi.RELATION_MEMBER_OF]
        self.assertEqual(sorted(members[0].getTarget(i).name for i in range(members[0].getNTargets())),
                         ["Random", "Sequential"])

        # Tab moves the focus, and a screen reader hears of it.
        events = Events(pyatspi, "object:state-changed:focused", "object:state-changed:checked",
                        "object:text-changed:insert")
        self.addCleanup(events.close)
        d.keys("Tab")
        events.wait(lambda: any(e[0] == "object:state-changed:focused" and e[1] == 1 and e[3] == "Reverse characters"
                                for e in events.seen), "the focus on the check box")
        self.assertIn("focused", states(pyatspi, stops[1]))
        self.assertNotIn("focused", states(pyatspi, name_field))

        # Actions do what Space does: the check box turns on, Sequential is
        # selected and Random cleared, OK accepts.
        self.assertEqual(stops[1].queryAction().getName(0), "click")
        self.assertEqual(stops[8].queryAction().getName(0), "press")
        stops[1].queryAction().doAction(0)
        stops[4].queryAction().doAction(0)
        events.wait(lambda: "checked" in states(pyatspi, stops[4]), "Sequential selected")
        self.assertIn("checked", states(pyatspi, stops[1]))
        self.assertNotIn("checked", states(pyatspi, stops[3]))
        checked = {(e[3], e[1]) for e in events.seen if e[0] == "object:state-changed:checked"}
        self.assertTrue({("Reverse characters", 1), ("Sequential", 1), ("Random", 0)} <= checked, checked)
        stops[8].queryAction().doAction(0)
        d.wait_for(lambda: not any(app[i].getRoleName() == "dialog" for i in range(app.childCount)),
                   "the dialog to close")

        # Sayings now come in the order of the file, un-reversed. A tick
        # before OK took effect showed one the old way: what came until the
        # dialog had gone is left out.
        label = self.saying_label(frame)
        events.drain(label)
        del events.seen[:]
        shown = [s.decode() for s in SAYINGS]
        events.wait(lambda: len([e for e in events.seen if e[2] and e[4] == "label"]) >= 4, "four sayings")
        got = [e[2] for e in events.seen if e[2] and e[4] == "label"]
        for a, b in zip(got, got[1:]):
            self.assertIn(a, shown)
            self.assertIn(b, shown)
            self.assertEqual(shown.index(b), (shown.index(a) + 1) % len(shown), got)


    def test_PromptsAreAlertsAnsweredThroughAtspi(self):
        # The open error, then a changed setting and Close: the save prompt.
        d, _ = self.desktop(cookies=None, record=pack_record(x=100, y=100))
        d.start(wait_main=False)
        pyatspi = atspi(d)
        app = self.application(d, pyatspi)
        box = self.window(d, app, "alert", "the open error box")
        self.assertEqual(box.name, "Tirvasol")
        self.assertEqual(self.labels(box), ["Tirvasol", "Sorry, Error opening Cookie file."])
        self.assertIn("active", states(pyatspi, box))
        ok = [o for o in walk(box) if o.getRoleName() == "push button"]
        self.assertEqual([o.name for o in ok], ["OK"])
        ok[0].queryAction().doAction(0)
        frame = self.window(d, app, "frame", "the main window")
        # No mouse: Shift+F10 opens the dialog.
        d.wait_for(lambda: "focused" in states(pyatspi, self.saying_label(frame)), "the focus in the main window")
        d.keys("Shift_L+F10")
        dlg = self.window(d, app, "dialog", "the settings dialog")
        controls = {o.name: o for o in walk(dlg) if "focusable" in states(pyatspi, o)}
        controls["Reverse characters"].queryAction().doAction(0)
        controls["Close"].queryAction().doAction(0)
        box = self.window(d, app, "alert", "the save prompt")
        self.assertEqual(box.name, "TIRVASOL")
        self.assertEqual(self.labels(box), ["TIRVASOL", "Save current settings?"])
        buttons = {o.name: o for o in walk(box) if o.getRoleName() == "push button"}
        self.assertEqual(sorted(buttons), ["No", "Yes"])
        buttons["Yes"].queryAction().doAction(0)
        self.assertEqual(d.wait_exit(), 0, d.stderr())
        self.assertEqual(d.stored_record()["reverse"], 0)

    def give_focus(self, d, win):
        """Gives the keyboard focus to an X window as the desktop would: the
        window manager's activation (what Alt+Tab does), or straight from
        the server on a bare one."""
        d.xdo("windowactivate" if d.window_manager_running() else "windowfocus", win)

    def focus_events(self, events, kind, role):
        return [e for e in events.seen if e[0] == kind and e[4] == role]

    def test_WindowAndFocusEventsFollowTheDesktopsFocus(self):
        d, _ = self.desktop(cookies=SAYINGS, record=pack_record(x=100, y=100, refresh=60000))
        pyatspi = atspi(d)
        events = Events(pyatspi, "window:activate", "window:deactivate", "focus:",
                        "object:state-changed:focused")
        self.addCleanup(events.close)
        d.start()
        app = self.application(d, pyatspi)
        frame = self.window(d, app, "frame", "the main window")
        # At start: the window is activated and its saying focused, as the
        # desktop gives the window the focus.
        events.wait(lambda: self.focus_events(events, "window:activate", "frame"), "the main window's activation")
        events.wait(lambda: any(e[0] in ("focus:", "object:state-changed:focused") and e[4] == "label"
                                for e in events.seen), "the saying's focus")
        self.assertIn("active", states(pyatspi, frame))
        # Another program takes the focus: the window is no longer active,
        # the saying no longer focused, and a screen reader hears so.
        other = subprocess.Popen(["xmessage", "-name", "other", "-title", "other", "Another program"],
                                 env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=die_with_parent)
        self.addCleanup(other.kill)
        win = d.wait_for(lambda: d.find_window("other"), "the other program's window")
        del events.seen[:]
        d.wait_for(lambda: (self.give_focus(d, win) or True) and d.focused() == win, "the focus on the other window")
        events.wait(lambda: self.focus_events(events, "window:deactivate", "frame"), "the main window's deactivation")
        self.assertNotIn("active", states(pyatspi, frame))
        self.assertNotIn("focused", states(pyatspi, self.saying_label(frame)))
        # Back, as Alt+Tab brings it: activated again, the saying focused.
        del events.seen[:]
        self.give_focus(d, d.main)
        events.wait(lambda: self.focus_events(events, "window:activate", "frame"), "the main window's activation")
        events.wait(lambda: "focused" in states(pyatspi, self.saying_label(frame)), "the saying focused again")
        self.assertIn("active", states(pyatspi, frame))
        self.assertEqual(self.focus_events(events, "window:deactivate", "frame"), [])

    def test_TheBoxThatOpensAtStartIsActivatedWithItsButtonFocused(self):
        d, _ = self.desktop(cookies=None, record=pack_record(x=100, y=100))
        pyatspi = atspi(d)
        events = Events(pyatspi, "window:activate", "focus:", "object:state-changed:focused")
        self.addCleanup(events.close)
        d.start(wait_main=False)
        app = self.application(d, pyatspi)
        box = self.window(d, app, "alert", "the open error box")
        events.wait(lambda: self.focus_events(events, "window:activate", "alert"), "the box's activation")
        events.wait(lambda: any(e[0] in ("focus:", "object:state-changed:focused") and e[3] == "OK"
                                for e in events.seen), "the focus on OK")
        ok = [o for o in walk(box) if o.getRoleName() == "push button"][0]
        st = states(pyatspi, ok)
        self.assertTrue({"focused", "is default"} <= st, st)

    def test_IdleProgramWithAListenerWakesOnlyForTicks(self):
        # A screen reader listens to everything; between two ticks the
        # program still sleeps in its one wait.
        d, _ = self.desktop(cookies=[b"M" * 40] * 12, record=pack_record(x=100, y=100, refresh=60000))
        d.start()
        pyatspi = atspi(d)
        app = self.application(d, pyatspi)
        self.window(d, app, "frame", "the main window")
        events = Events(pyatspi, "object", "window", "focus")
        self.addCleanup(events.close)
        woken = d.wakeups_while_idle(events.pump, settle_timeout=30)
        self.assertLessEqual(sum(woken.values()), 4, "woken: %s" % woken)


class NotEnabledTest(unittest.TestCase):
    """Cases in which assistive technology is not enabled: the bridge stays
    out of the process, and the program runs as always."""

    CASES = {
        # name: (session bus with the launcher, IsEnabled, NO_AT_BRIDGE)
        "IsEnabledFalse": (True, False, None),
        "NoAtBridge": (True, True, "1"),
        "NoSessionBus": (False, False, None),
    }

    def run_case(self, name):
        with_bus, enabled, no_bridge = self.CASES[name]
        d = Desktop(BINARY, cookies=SAYINGS, record=pack_record(x=100, y=100, refresh=500))
        self.addCleanup(d.close)
        d.start_xvfb()
        if with_bus:
            s = Session(d, enabled)
            self.addCleanup(s.close)
        else:
            for k in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "AT_SPI_BUS_ADDRESS"):
                d.env.pop(k, None)
        if no_bridge:
            d.env["NO_AT_BRIDGE"] = no_bridge
        win = d.start()
        # Some ticks: nothing loads the bridge later either.
        for tick in (1, 2):
            before = d.pixels(win)
            d.wait_for(lambda: d.pixels(win) != before, "a new saying (tick %d)" % tick)
        self.assertTrue(d.running(), d.stderr())
        self.assertFalse(bridge_loaded(d.proc.pid))
        with open("/proc/%d/maps" % d.proc.pid) as f:
            maps = f.read()
        self.assertNotIn("libatspi", maps)
        # ATK itself comes only with accessibility, not with the program.
        self.assertNotIn("libatk-1.0", maps)
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())

    def test_IsEnabledFalse(self):
        self.run_case("IsEnabledFalse")

    def test_NoAtBridge(self):
        self.run_case("NoAtBridge")

    def test_NoSessionBus(self):
        self.run_case("NoSessionBus")


class HostileBusTest(unittest.TestCase):
    """Buses named by the desktop that would run a command, start a bus, or
    accept a connection and never answer: the program starts, shows its
    window, says why it has no accessibility, and runs nothing."""

    def desktop(self):
        d = Desktop(BINARY, cookies=SAYINGS, record=pack_record(x=100, y=100, refresh=500))
        self.addCleanup(d.close)
        d.start_xvfb()
        for k in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
            d.env.pop(k, None)
        d.env["XDG_RUNTIME_DIR"] = os.path.join(d.tmp, "no-runtime")  # no $XDG_RUNTIME_DIR/bus either
        return d

    def announce(self, d, address):
        subprocess.run(["xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address],
                       env=d.env, check=True, timeout=10)

    def silent_socket(self, d, name):
        """A socket that accepts connections and never says a word."""
        path = os.path.join(d.tmp, name)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(path)
        s.listen(16)
        self.addCleanup(s.close)
        return "unix:path=" + path

    def wait_stderr(self, d, text):
        d.wait_for(lambda: text in d.stderr(), "%r on standard error; it says: %r" % (text, d.stderr()),
                   timeout=20)

    def bus_children(self, d):
        """dbus-daemon or dbus-launch processes started on this test's display."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().split(b"\0")[0]
                if os.path.basename(cmd) not in (b"dbus-daemon", b"dbus-launch"):
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if ("DISPLAY=" + d.display).encode() in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                continue
        return found

    def test_TransportsOtherThanASocketAreRefused(self):
        for address in ("unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2=touch%20{marker}", "autolaunch:",
                        "tcp:host=127.0.0.1,port=9", "unix:path=/tmp/x;unixexec:path=/bin/sh,argv1=-c,"
                        "argv2=touch%20{marker}"):
            with self.subTest(address=address):
                d = self.desktop()
                marker = os.path.join(d.tmp, "marker")
                address = address.format(marker=marker)
                self.announce(d, address)
                d.start()
                self.wait_stderr(d, "the accessibility bus \"%s\" is refused" % address)
                self.assertTrue(d.running(), d.stderr())
                self.assertFalse(os.path.exists(marker), "the address ran a command")
                self.assertEqual(self.bus_children(d), [], "a bus was started")
                self.assertFalse(bridge_loaded(d.proc.pid))
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

    def test_BusesThatNeverAnswerDoNotHoldTheWindow(self):
        # A session bus that accepts and stays silent, with and without a
        # display that announces a bus; then only the display's bus is silent.
        for session, announced in ((True, False), (True, True), (False, True)):
            with self.subTest(session=session, announced=announced):
                d = self.desktop()
                if session:
                    d.env["DBUS_SESSION_BUS_ADDRESS"] = self.silent_socket(d, "session")
                if announced:
                    self.announce(d, self.silent_socket(d, "a11y"))
                d.start()  # fails when no window comes within its deadline
                if announced:
                    self.wait_stderr(d, "does not answer")
                self.assertTrue(d.running(), d.stderr())
                d.terminate()
                self.assertEqual(d.wait_exit(), 0, d.stderr())
                d.close()

    def test_ABusAnnouncedByTheDisplayThatAnswersStartsTheBridge(self):
        # The session bus never answers; the display names a working bus.
        d = self.desktop()
        d.env["DBUS_SESSION_BUS_ADDRESS"] = self.silent_socket(d, "session")
        r, w = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                               pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=die_with_parent)
        self.addCleanup(lambda: (bus.kill(), bus.wait(5)))
        os.close(w)
        with os.fdopen(r) as f:
            address = f.readline().strip()
        self.announce(d, address)
        d.start()
        d.wait_for(lambda: bridge_loaded(d.proc.pid), "the bridge to load; stderr: %r" % d.stderr(), timeout=20)
        self.assertNotIn("refused", d.stderr())
        self.assertNotIn("does not answer", d.stderr())
        d.terminate()
        self.assertEqual(d.wait_exit(), 0, d.stderr())


class WaylandTest(unittest.TestCase):
    """The program on its Wayland backend under sway (wayland_test.Session):
    with the layer shell it places its surfaces itself and tells where they
    are; as an xdg toplevel, which sway places without saying where, screen
    coordinates are those of the window, as toolkits tell them there."""

    def frame_read(self, layer_shell):
        s = wayland_test.Session(self, cookies=[b"Look twice, cross once."] * 2,
                                 record=pack_record(x=wayland_test.START[0], y=wayland_test.START[1]),
                                 env={} if layer_shell else {"TIRVASOL_NO_LAYER_SHELL": "1"})
        bus = Session(s, True)  # on the compositor's runtime folder
        self.addCleanup(bus.close)
        box = s.start()
        pyatspi = atspi(s)
        app = application(s, pyatspi, s.proc.pid)
        frame = child_with_role(s, app, "frame", "the main window")
        label = frame[0]
        read = {}
        for coords, name in ((pyatspi.DESKTOP_COORDS, "screen"), (pyatspi.WINDOW_COORDS, "window")):
            text = label.queryText()
            n = text.characterCount
            chars = [tuple(text.getCharacterExtents(i, coords)) for i in range(n)]
            read[name] = {
                "frame": tuple(frame.queryComponent().getExtents(coords)),
                "label": tuple(label.queryComponent().getExtents(coords)),
                "chars": chars,
                "range": tuple(text.getRangeExtents(0, n, coords)),
                # The character at the middle of each one's cell, by its offset.
                "at": [(i, text.getOffsetAtPoint(x + w // 2, y + h // 2, coords))
                       for i, (x, y, w, h) in enumerate(chars) if w > 0],
            }
        placed = [r for _, r in s.toplevels()]  # where sway put it, as an xdg toplevel
        s.proc.terminate()
        self.assertEqual(s.wait_exit(), 0, s.stderr())
        return box, placed, read

    def test_LayerSurfaceTellsWhereItIs(self):
        box, _, read = self.frame_read(True)
        screen, window = read["screen"], read["window"]
        self.assertEqual(screen["frame"], box)  # where it shows on the output
        self.assertNotEqual(box[:2], (0, 0))
        self.assertEqual(window["frame"], (0, 0) + box[2:])

        def moved(r):
            return (r[0] + box[0], r[1] + box[1]) + tuple(r[2:])
        self.assertEqual(screen["label"], moved(window["label"]))
        self.assertEqual(screen["chars"], [moved(c) for c in window["chars"]])
        self.assertEqual(screen["range"], moved(window["range"]))
        self.assertTrue(screen["at"])
        self.assertEqual(screen["at"], [(i, i) for i, _ in screen["at"]])

    def test_ToplevelTellsPlacesInTheWindow(self):
        box, placed, read = self.frame_read(False)
        self.assertEqual(placed, [box])
        self.assertNotEqual(box[:2], (0, 0))  # sway centres it
        self.assertEqual(read["screen"], read["window"])
        self.assertEqual(read["screen"]["frame"], (0, 0) + box[2:])
        self.assertTrue(read["screen"]["at"])
        self.assertEqual(read["screen"]["at"], [(i, i) for i, _ in read["screen"]["at"]])


def names():
    for cls in (AtspiTest, NotEnabledTest, HostileBusTest, WaylandTest):
        for name in unittest.defaultTestLoader.getTestCaseNames(cls):
            yield "%s.%s" % (cls.__name__, name)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--list"]:
        for n in names():
            print(n)
        sys.exit(0)
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BINARY = sys.argv.pop(1)
    wayland_test.BINARY = BINARY
    wayland_test.POINTER_DEVICE = os.environ.get("TV_WAYLAND_POINTER")
    unittest.main(verbosity=2)
