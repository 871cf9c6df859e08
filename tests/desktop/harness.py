"""A private desktop for one test: Xvfb on a free display, a temporary home
with its own profile and cookie file, the real program started in it, and
helpers that look at it from outside (window geometry, screenshots, the
profile database) and drive it with xdotool. Standard library only."""

import ctypes
import os
import select
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SCREEN_W = 1024
SCREEN_H = 768

# Sayings that fill the window with ink, and sayings that hardly show.
LONG = [b"M" * 60] * 12
SHORT = [b"."] * 40

# Control centres of the settings dialog in dialog units (lower-left
# origin), from the template; see Desktop.dialog_point.
FILE_NAME = (161, 93)
REVERSE = (30, 79)
OK = (36, 13)
CANCEL = (95, 13)
CLOSE = (222, 13)

START = (100, 100)  # a stored position well inside the screen

# The stored settings record: name, reverse, random, refresh ms, minutes,
# position x, y (lower-left corner of the frame), modified marker.
RECORD = struct.Struct("<82sHHIHiiH")
assert RECORD.size == 102


def pack_record(name=b"TIRVASOL.DAT", reverse=1, random=1, refresh=10000, minutes=0, x=0, y=0, changed=1):
    return RECORD.pack(name, reverse, random, refresh, minutes, x, y, changed)


def unpack_record(data):
    name, reverse, random, refresh, minutes, x, y, changed = RECORD.unpack(data)
    return dict(name=name.split(b"\0", 1)[0], reverse=reverse, random=random, refresh=refresh,
                minutes=minutes, x=x, y=y, changed=changed)


def cookie_file(sayings):
    """A cookie file: a header line never shown, then one saying a line, stored
    reversed, lines ended by CR LF."""
    lines = [b"header line"] + [s[::-1] for s in sayings]
    return b"\r\n".join(lines) + b"\r\n"


def test_main(cases, usage, arguments):
    """The start of a test script: with --list, the test names of the
    TestCase classes CASES one a line (for CTest); otherwise the first
    ARGUMENTS command-line arguments (the binaries under test) are taken off
    and returned, and unittest gets the rest. Exits with USAGE when they are
    missing."""
    if sys.argv[1:2] == ["--list"]:
        for case in cases:
            for name in unittest.defaultTestLoader.getTestCaseNames(case):
                print(name[len("test_"):])
        sys.exit(0)
    if len(sys.argv) < 1 + arguments:
        sys.exit(usage)
    return [sys.argv.pop(1) for _ in range(arguments)]


def thread_states(pid):
    """One line per thread of PID: its name, state and the kernel function it
    sleeps in."""
    out = []
    try:
        tids = sorted(os.listdir("/proc/%d/task" % pid), key=int)
    except OSError:
        return out
    for tid in tids:
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "stat") as f:
                stat = f.read()
            with open(base + "wchan") as f:
                wchan = f.read().strip()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state = stat[stat.rindex(")") + 2:].split()[0]
        out.append("thread %s %s: %s in %s" % (tid, name, state, wchan or "-"))
    return out


def backtraces(pid):
    """The user-space stacks of PID's threads (gdb, where it is installed)."""
    if not shutil.which("gdb"):
        return []
    try:
        out = subprocess.run(["gdb", "-nx", "-batch", "-p", str(pid), "-ex", "thread apply all bt 12"],
                             capture_output=True, timeout=30).stdout.decode(errors="replace")
    except subprocess.SubprocessError:
        return ["(gdb did not answer)"]
    return [t for t in out.splitlines() if t.startswith(("Thread", "#"))][:80]


def status_kb(pid, field):
    """A figure in kB of /proc/PID/status (VmHWM, VmRSS), None without it."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def desktop_helper():
    """The desktop_helper binary (small X clients beside the program), from
    TV_DESKTOP_HELPER."""
    helper = os.environ.get("TV_DESKTOP_HELPER")
    if not helper:
        raise RuntimeError("TV_DESKTOP_HELPER names no desktop_helper binary")
    return helper


def die_with_parent():
    """In a child before exec: killed when the test process ends, even by a
    crash or a timeout, so that no server or program is left behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def xvfb_displays():
    """The display numbers a private server may take, from TV_XVFB_DISPLAYS
    ("140-159", or "140,142"), so that runs sharing a machine keep to their
    own; None when unset (Xvfb then takes the first free number itself)."""
    ranges = os.environ.get("TV_XVFB_DISPLAYS", "").strip()
    if not ranges:
        return None
    numbers = []
    for part in ranges.split(","):
        lo, _, hi = part.strip().partition("-")
        numbers.extend(range(int(lo), int(hi or lo) + 1))
    return numbers


def start_xvfb(args):
    """Starts Xvfb with ARGS (screen, dpi) on a free display; (process, ":N").
    The server reports the number it took through -displayfd; one whose
    number is taken exits at once, and the next number is tried."""
    for number in xvfb_displays() or [None]:
        r, w = os.pipe()
        argv = ["Xvfb"] + ([":%d" % number] if number is not None else []) + ["-displayfd", str(w)] + args + \
            ["-nolisten", "tcp", "-br", "-noreset"]
        proc = subprocess.Popen(argv, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=die_with_parent)
        os.close(w)
        reported = b""
        deadline = time.monotonic() + 30
        while not reported.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                break
            chunk = os.read(r, 16)
            if not chunk:
                break
            reported += chunk
        os.close(r)
        if reported.endswith(b"\n"):
            return proc, ":" + reported.decode().strip()
        if proc.poll() is None:
            proc.kill()
        proc.wait(5)
    raise RuntimeError("Xvfb did not start")


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def count(self, x0, y0, w, h, pred):
        n = 0
        for y in range(max(0, y0), min(self.height, y0 + h)):
            row = 3 * y * self.width
            for x in range(max(0, x0), min(self.width, x0 + w)):
                i = row + 3 * x
                if pred(self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]):
                    n += 1
        return n


def dark(r, g, b):
    return r < 96 and g < 96 and b < 96


def parse_ppm(data):
    # P6 <w> <h> <max>\n<bytes>
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("unexpected screenshot format")
    w, h = int(fields[1]), int(fields[2])
    return Image(w, h, data[pos:pos + 3 * w * h])


class ProgramWatch:
    """How busy the started program (self.proc) is, for a desktop whose
    wait_for(cond, what, timeout, step) waits for a condition."""

    def store_record(self, record):
        """Stores a settings record in the profile (self.profile)."""
        db = sqlite3.connect(self.profile)
        with db:
            db.execute("CREATE TABLE IF NOT EXISTS profile(app TEXT NOT NULL, key TEXT NOT NULL, "
                       "value BLOB NOT NULL, PRIMARY KEY(app, key))")
            db.execute("INSERT OR REPLACE INTO profile VALUES('TIRVASOL', 'SETTINGS', ?)", (record,))
        db.close()

    def stored_record(self):
        """The stored settings (a dict), or None."""
        if not os.path.exists(self.profile):
            return None
        db = sqlite3.connect("file:%s?mode=ro" % self.profile, uri=True)
        try:
            row = db.execute("SELECT value FROM profile WHERE app='TIRVASOL' AND key='SETTINGS'").fetchone()
        except sqlite3.OperationalError:
            row = None
        finally:
            db.close()
        return unpack_record(bytes(row[0])) if row else None

    def context_switches(self):
        """Voluntary and involuntary context switches of the program's
        threads, by thread name."""
        counts = {}
        task = "/proc/%d/task" % self.proc.pid
        for tid in os.listdir(task):
            name, total = tid, 0
            with open(os.path.join(task, tid, "status")) as f:
                for line in f:
                    if line.startswith("Name:"):
                        name = "%s/%s" % (line.split(None, 1)[1].strip(), tid)
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
            counts[name] = total
        return counts

    def wakeups_while_idle(self, wait, settle_timeout=20):
        """Context switches by thread (only threads that had any) in five
        seconds of `wait(seconds)` once start-up is over, that is once two
        whole seconds passed without a switch (on a loaded machine the
        server's answers to start-up may come late)."""
        history = [self.context_switches()]

        def settled():
            wait(1)
            history.append(self.context_switches())
            return len(history) >= 3 and history[-1] == history[-2] == history[-3]
        self.wait_for(settled, "the start-up to settle", timeout=settle_timeout, step=0)
        before = self.context_switches()
        wait(5)
        after = self.context_switches()
        return {t: after[t] - before.get(t, 0) for t in after if after[t] != before.get(t, 0)}


class Desktop(ProgramWatch):
    """Use as a context manager; everything started is stopped at the end."""

    def __init__(self, binary, cookies=None, files=None, record=None, size=(SCREEN_W, SCREEN_H), dpi=None,
                 wm="from the environment"):
        self.binary = os.path.abspath(binary)
        self.size = size
        self.dpi = dpi
        # A window manager to run (openbox, say), or None; by default the one
        # TV_DESKTOP_WM names, and none when it is not set.
        self.wm_name = os.environ.get("TV_DESKTOP_WM") if wm == "from the environment" else wm
        self.tmp = tempfile.mkdtemp(prefix="tirvasol-desktop-")
        self.home = os.path.join(self.tmp, "home")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        self.profile = os.path.join(self.home, "profile.db")
        self.xvfb = None
        self.proc = None
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        self.env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "XDG_CONFIG_HOME"):
            self.env.pop(k, None)
        # The remembered font lives in the cache of this home alone, so that
        # no test finds another's record.
        self.env.update(HOME=self.home, USER_INI=self.profile, XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        self.face_record = os.path.join(self.home, ".cache", "tirvasol", "face")
        if cookies is not None:
            self.write("TIRVASOL.DAT", cookie_file(cookies))
        for name, content in (files or {}).items():
            self.write(name, content)
        if record is not None:
            self.store_record(record)

    # ------------------------------------------------------------ set-up
    def write(self, name, content):
        with open(os.path.join(self.work, name), "wb") as f:
            f.write(content)

    def __enter__(self):
        self.start_xvfb()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start_xvfb(self):
        args = ["-screen", "0", "%dx%dx24" % self.size]
        if self.dpi:
            args += ["-dpi", str(self.dpi)]
        self.xvfb, self.display = start_xvfb(args)
        self.env["DISPLAY"] = self.display
        if self.dpi:
            subprocess.run(["xrdb", "-nocpp", "-merge"], env=self.env, input=b"Xft.dpi: %d\n" % self.dpi,
                           capture_output=True, timeout=20, check=True)
        self.wm = None
        if self.wm_name:
            self.start_window_manager(self.wm_name)

    def start_window_manager(self, name):
        """Starts the window manager NAME (or argv list) and waits until it
        manages windows."""
        argv = [name] if isinstance(name, str) else list(name)
        name = os.path.basename(argv[0])
        self.wm_name = self.wm_name or name
        self.wm = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=die_with_parent)
        self.wait_for(self.window_manager_running, "the window manager to start")
        # It announces itself before it takes windows in, and a window mapped
        # in between can be lost for good (openbox drops its map request):
        # ready once it has managed a window of ours.
        out = subprocess.run([desktop_helper(), "managed", "30000"], env=self.env, capture_output=True, timeout=45)
        if out.returncode != 0:
            raise AssertionError("%s manages no window: %s\n%s"
                                 % (name, out.stderr.decode(errors="replace").strip(), self.seen()))

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        if self.wm and self.wm.poll() is None:
            self.wm.kill()
            self.wm.wait(5)
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(5)
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ------------------------------------------------------------ the program
    def start(self, wait_main=True):
        """Starts the program; returns the X id of its main window once shown.
        With TV_DESKTOP_FACE_RECORD=1 in the environment, a first start
        without a record of the font is made before, to write one, so that
        the test's starts find it (the tests pass with and without)."""
        if os.environ.get("TV_DESKTOP_FACE_RECORD") == "1" and not os.path.exists(self.face_record):
            warm = subprocess.Popen([self.binary], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
            # The record is written before the first paint, or not at all
            # (a font set aside or made smaller is not remembered).
            self.wait_for(lambda: os.path.exists(self.face_record) or warm.poll() is not None or
                          self.find_window("tirvasol"), "the font's record to be written", timeout=30)
            if warm.poll() is None:
                warm.kill()
            warm.wait(10)
            self.wait_for(lambda: not self.find_window("tirvasol"), "the first start's window to go", timeout=30)
        self.known = set()
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.binary], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err, preexec_fn=die_with_parent)
        if not wait_main:
            return None
        # Generous: a sanitized build on a loaded machine can take seconds to map it.
        self.main = self.wait_for(lambda: self.find_window("tirvasol"), what="the main window", timeout=30)
        self.known.add(self.main)
        if self.window_manager_running():
            # What the window manager does as it shows the window is its
            # place, not a move: a move of ours comes after it.
            self.wait_for(lambda: "_TIRVASOL_PLACED(" in self.xprop(self.main),
                          "the window manager to finish placing the window", timeout=30)
        return self.main

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_exit(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %d s" % timeout)

    def selection_owner(self, selection):
        """The window that owns SELECTION ("CLIPBOARD", "PRIMARY"), or 0."""
        out = subprocess.run([desktop_helper(), "owner", selection], env=self.env, capture_output=True, timeout=20)
        return int(out.stdout.decode().strip() or "0", 16)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def sync(self, win=None, timeout=30):
        """Returns once the program has handled everything sent to it so far
        (input, moves, exposures, what the X server answered to its own
        requests) and drawn what came of it: the check after a step that
        should change nothing, in place of a pause. WIN is one of its windows
        (the main window by default)."""
        win = win or self.main
        out = subprocess.run([desktop_helper(), "sync", str(win), str(int(timeout * 1000))], env=self.env,
                             capture_output=True, timeout=timeout + 10)
        if out.returncode != 0:
            raise AssertionError("the program did not answer the sync: %s\n%s"
                                 % (out.stderr.decode(errors="replace").strip(), self.seen()))

    # ------------------------------------------------------------ looking
    def xdo(self, *args, timeout=30):
        out = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                             timeout=timeout)
        return out.stdout.decode()

    def window_manager_running(self):
        return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            timeout=10).stdout.decode()

    def xprop(self, win):
        out = subprocess.run(["xprop", "-id", str(win)], env=self.env, capture_output=True, timeout=10)
        return out.stdout.decode(errors="replace")

    def visible_windows(self):
        """The program's own visible windows (by _NET_WM_PID, so that frames
        of a window manager do not count)."""
        if self.proc is None:
            return []
        return [int(w) for w in self.xdo("search", "--onlyvisible", "--pid", self.proc.pid).split()]

    def find_window(self, title):
        found = [int(w) for w in self.xdo("search", "--onlyvisible", "--name", "^%s$" % title).split()]
        return found[0] if found else None

    def title(self, win):
        return self.xdo("getwindowname", win).rstrip("\n")

    def new_window(self):
        """A visible window that was not there before (a dialog or message box)."""
        fresh = [w for w in self.visible_windows() if w not in self.known]
        return fresh[0] if fresh else None

    def wait_new_window(self, what, timeout=30):
        win = self.wait_for(self.new_window, what=what, timeout=timeout)
        self.known.add(win)
        # Keys go where the focus is: a dialog or box takes it a moment
        # after it shows, later still in a sanitized build under load.
        self.wait_for(lambda: self.focused() == win, "the focus in %s" % what, timeout=30)
        return win

    def focused(self):
        """The window with the keyboard focus (its client window under a
        window manager), or None."""
        try:
            return int(self.xdo("getwindowfocus").split()[0])
        except (ValueError, IndexError, subprocess.SubprocessError, AssertionError):
            return None

    def wait_gone(self, win, what, timeout=30):
        self.wait_for(lambda: win not in self.visible_windows(), what=what, timeout=timeout)
        self.known.discard(win)

    def geometry(self, win):
        """(x, y, width, height) of a window in X coordinates (top-left origin)."""
        vals = {}
        for line in self.xdo("getwindowgeometry", "--shell", win).splitlines():
            k, _, v = line.partition("=")
            vals[k] = int(v) if v.lstrip("-").isdigit() else v
        return vals["X"], vals["Y"], vals["WIDTH"], vals["HEIGHT"]

    def screenshot(self):
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env, capture_output=True,
                             timeout=20)
        return parse_ppm(out.stdout)

    def save_png(self, path, box):
        x, y, w, h = box
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                       env=self.env, check=True, timeout=20)

    def lower_left(self, win):
        """Our coordinates (lower-left origin) of a window's lower-left corner."""
        x, y, w, h = self.geometry(win)
        return x, self.size[1] - (y + h)

    def ink(self, win, margin=3):
        """Dark pixels inside a window, its border left out: how much text it shows."""
        x, y, w, h = self.geometry(win)
        shot = self.screenshot()
        return shot.count(x + margin, y + margin, w - 2 * margin, h - 2 * margin, dark)

    def pixels(self, win):
        """What a window shows now: its rows of pixels from a screenshot."""
        x, y, w, h = self.geometry(win)
        shot = self.screenshot()
        x0, x1 = max(0, x), min(shot.width, x + w)
        return [shot.rgb[3 * (row * shot.width + x0):3 * (row * shot.width + x1)]
                for row in range(max(0, y), min(shot.height, y + h))]

    def wait_for(self, cond, what, timeout=30, step=0.05, report=True):
        """Waits until COND() is true and returns its value. A wait that runs
        out says what it saw last (see seen()), unless REPORT is false (a wait
        that is tried again)."""
        deadline = time.monotonic() + timeout
        while True:
            value = cond()
            if value:
                return value
            if self.proc is not None and self.proc.poll() is not None and what != "exit":
                raise AssertionError("the program ended (%s) while waiting for %s; stderr: %s"
                                     % (self.proc.returncode, what, self.stderr()))
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s after %.0f s%s"
                                     % (what, timeout, "\n" + self.seen() if report else ""))
            time.sleep(step)

    def seen(self):
        """What a failed wait reports: whether the program runs and where its
        threads wait, the windows on the display, and the program's stderr."""
        lines = []
        if self.proc is None:
            lines.append("program: not started")
        elif self.proc.poll() is not None:
            lines.append("program: ended with %s" % self.proc.returncode)
        else:
            lines.append("program: running (pid %d)" % self.proc.pid)
            lines += ["  " + t for t in thread_states(self.proc.pid)]
            lines += ["  " + t for t in backtraces(self.proc.pid)]
        if self.wm is not None:
            lines.append("window manager %s: %s" % (self.wm_name, "running" if self.wm.poll() is None
                                                    else "ended with %s" % self.wm.returncode))
        try:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True,
                                  timeout=10).stdout.decode(errors="replace").splitlines()
            named = [t.strip() for t in tree if '"' in t or "children" in t]
            lines.append("windows on %s:" % self.env.get("DISPLAY"))
            lines += ["  " + t for t in named[:40]]
        except (OSError, subprocess.SubprocessError) as e:
            lines.append("windows: not listed (%s)" % e)
        try:
            lines.append("stderr: %r" % self.stderr()[-2000:])
        except OSError:
            pass
        return "\n".join(lines)

    # ------------------------------------------------------------ doing
    def click(self, x, y, button=1, repeat=1):
        self.xdo("mousemove", x, y)
        time.sleep(0.05)
        args = ["click"]
        if repeat > 1:
            args += ["--repeat", repeat, "--delay", 80]
        self.xdo(*args, button)

    def drag(self, x, y, points):
        """Button 1 down at (x, y), through POINTS, and up at the last."""
        self.xdo("mousemove", x, y)
        self.xdo("mousedown", 1)
        for px, py in points:
            self.xdo("mousemove", px, py)
            time.sleep(0.02)
        self.xdo("mouseup", 1)

    def keys(self, *names, delay=0.03):
        """Each name is one key or a chord like "Alt_L+F7": modifiers go down
        first and up last, the way a person presses them."""
        for name in names:
            parts = name.split("+")
            args = []
            for p in parts:
                args += ["keydown", p]
            for p in reversed(parts):
                args += ["keyup", p]
            self.xdo(*args)
            time.sleep(delay)

    def add_to_keymap(self, keysyms):
        """Puts keysyms on free keycodes before the program starts, so that
        xdotool types them without changing the keymap on the fly (a client
        that reads the changed map late would see another character)."""
        for k in keysyms:
            subprocess.run(["xmodmap", "-e", "keycode any = %s" % k], env=self.env, check=True, timeout=10)

    def type(self, text):
        self.xdo("type", "--delay", 30, text)

    def keyboard_layout(self, args):
        """The keyboard's layout by setxkbmap's ARGS ("-layout", "de")."""
        out = subprocess.run(["setxkbmap"] + list(args), env=self.env, capture_output=True, timeout=20)
        if out.returncode != 0:
            raise AssertionError("setxkbmap %s failed: %s" % (" ".join(args), out.stderr.decode()))

    def terminate(self):
        """SIGTERM: the program ends as when it is closed from the task list."""
        os.kill(self.proc.pid, signal.SIGTERM)

    def dialog_point(self, win, ux, uy):
        """X coordinates of a point given in dialog units from the lower-left
        corner of a 261 x 143 unit dialog, scaled by the dialog's real size."""
        x, y, w, h = self.geometry(win)
        return int(x + ux * w / 261.0), int(y + h - uy * h / 143.0)

    def click_dialog(self, win, ux, uy, button=1):
        px, py = self.dialog_point(win, ux, uy)
        self.click(px, py, button)

    def open_dialog(self, how="right"):
        """Opens the settings dialog from the main window's middle (a right
        click, or a double click); returns it once it is up."""
        x, y, w, h = self.geometry(self.main)
        cx, cy = x + w // 2, y + h // 2
        if how == "right":
            self.click(cx, cy, button=3)
        else:
            self.click(cx, cy, button=1, repeat=2)
        dlg = self.wait_new_window("the settings dialog")
        self.sync(dlg)
        return dlg

    def answer(self, box, yes, what="the message box to close"):
        """The message box's first button (Yes) is its default: Enter picks
        it; Tab moves to No."""
        self.keys("Return" if yes else "Tab", *([] if yes else ["Return"]))
        self.wait_gone(box, what)


# ---------------------------------------------------------------- accessibility (AT-SPI)
# A private session bus with the AT-SPI bus launcher, and pyatspi in the test's
# process as the screen reader: for tests/a11y/ and the benchmarks that read
# the program as assistive technology does.

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class Session:
    """A private session bus with the AT-SPI bus launcher on the desktop's
    display; assistive technology enabled (IsEnabled) or not."""

    def __init__(self, desktop, enabled):
        self.desktop = desktop
        self.bus = None
        self.launcher = None
        r, w = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                                    pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=die_with_parent)
        os.close(w)
        with os.fdopen(r) as f:
            address = f.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
        desktop.env.pop("NO_AT_BRIDGE", None)
        # The launcher puts its bus's socket below the runtime folder (a
        # Wayland compositor's, when it has made it).
        runtime = os.path.join(desktop.tmp, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        desktop.env["XDG_RUNTIME_DIR"] = runtime
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=desktop.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         preexec_fn=die_with_parent)
        desktop.wait_for(lambda: self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.GetNameOwner", "string:org.a11y.Bus"),
                         "the AT-SPI bus launcher")
        if enabled:
            self.set_enabled(True)

    def call(self, dest, path, method, *args):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path, method] +
                             list(args), env=self.desktop.env, capture_output=True, timeout=30)
        return out.stdout.decode() if out.returncode == 0 else None

    def set_enabled(self, on):
        self.call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                  "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:%s" % ("true" if on else "false"))
        got = self.call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                        "string:org.a11y.Status", "string:IsEnabled")
        if got is None or ("true" if on else "false") not in got:
            raise RuntimeError("IsEnabled could not be set: %r" % got)

    def close(self):
        # The launcher ends its bus (and with it the registry) on SIGTERM.
        for p in (self.launcher, self.bus):
            if p and p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)


_client_bus = None


def atspi(desktop):
    """pyatspi on the test's session (imported once, after the session is up)."""
    global _client_bus
    address = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    if _client_bus is None:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        if getattr(desktop, "display", None):
            os.environ["DISPLAY"] = desktop.display
        else:
            os.environ.pop("DISPLAY", None)  # a Wayland session
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        _client_bus = address
    elif _client_bus != address:
        raise unittest.SkipTest("pyatspi is bound to an earlier test's bus: run each test in its own process")
    import pyatspi
    return pyatspi


def bridge_loaded(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "libatk-bridge" in f.read()


class Events:
    """Collects AT-SPI events of some types while GLib's main context runs."""

    def __init__(self, pyatspi, *types):
        from gi.repository import GLib
        self.pyatspi, self.types, self.glib = pyatspi, types, GLib
        self.seen = []
        pyatspi.Registry.registerEventListener(self.on_event, *types)

    def on_event(self, e):
        try:
            src_name, src_role = e.source.name, e.source.getRoleName()
        except Exception:
            src_name, src_role = None, None
        self.seen.append((e.type, e.detail1, e.any_data, src_name, src_role))

    def pump(self, seconds):
        ctx = self.glib.MainContext.default()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while ctx.iteration(False):
                pass
            time.sleep(0.02)

    def drain(self, obj):
        """Takes in every event the program sent until now: the answer to a
        call to it (the text of OBJ) comes after them, and they are then all
        in the queue that the main context empties."""
        obj.queryText().getText(0, -1)
        ctx = self.glib.MainContext.default()
        while ctx.iteration(False):
            pass

    def wait(self, cond, what, timeout=30):
        end = time.monotonic() + timeout
        while True:
            self.pump(0.05)
            if cond():
                return
            if time.monotonic() > end:
                raise AssertionError("timed out waiting for %s; events: %s" % (what, self.seen[-20:]))

    def close(self):
        self.pyatspi.Registry.deregisterEventListener(self.on_event, *self.types)


def walk(obj):
    yield obj
    for i in range(obj.childCount):
        child = obj[i]
        if child is not None:
            yield from walk(child)


def states(pyatspi, obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def application(desktop, pyatspi, pid):
    """The application object of process PID in the AT-SPI registry, once it
    is there."""
    def find():
        registry = pyatspi.Registry.getDesktop(0)
        for i in range(registry.childCount):
            app = registry[i]
            if app is not None and app.get_process_id() == pid:
                return app
        return None
    return desktop.wait_for(find, "the application in the AT-SPI registry")


def child_with_role(desktop, app, role, what):
    """The first top-level object of APP in ROLE, once it is there."""
    def find():
        for i in range(app.childCount):
            w = app[i]
            if w is not None and w.getRoleName() == role:
                return w
        return None
    return desktop.wait_for(find, what)
