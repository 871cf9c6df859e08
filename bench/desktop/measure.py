#!/usr/bin/env python3
"""Tirvasol beside xmessage showing one line, under the same private Xvfb.

  start    time from exec to the first painted text on the screen, measured
           by firstpaint.cpp (DAMAGE, then the window's pixels);
  memory   peak resident memory (VmHWM) one second after the first paint.

The two programs are started in interleaved rounds (tirvasol first in odd
rounds, xmessage first in even ones), and each round gives one ratio; the
figures are the medians of those ratios, with the medians of the times and
peaks beside them. Each font set is measured on its own:

  desktop  the fonts installed on the machine (fontconfig's own configuration);
  small    DejaVu alone (a configuration of its own with a private cache).

Tirvasol remembers its font between starts (a record in its cache folder,
here the private home's): each font set's rounds start after one start that
writes the record, so that they measure the starts a user sees after the
first. --without-record removes the record before every start instead, and
so measures the first start (main's binary, which keeps no record, is the
same either way).

--profile starts the programs with a stored profile (the settings are read
from it) instead of a fresh one. --scripts also times the first show of a CJK, an emoji and an Arabic saying
(the cookie file holds only those; each start's record is written by a start
of the same sayings, ended as a user quits). --idle S measures the CPU time and the
returns of the event wait over S idle seconds. --long M runs the program M
minutes at the one-second refresh over sayings of many scripts and prints
its resident size and heap every minute. --check runs the watcher on a
program whose first picture is held back (holdpaint.c) and fails unless the
measured time includes the hold.

usage: measure.py [--binary build/tirvasol] [--rounds 15] [--fonts both|desktop|small]
                  [--dpi N] [--profile] [--without-record] [--scripts] [--idle S] [--long M]
                  [--check]"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "desktop"))
from harness import Desktop, pack_record, status_kb  # noqa: E402

WAITS = "poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,restart_syscall"
LATIN = "Measure twice, cut once."
# The cookie files hold 500 sayings: a random position in the file's last line
# gives an empty saying (the program's own rule), and the first paint is then
# a bare window until the first tick, 10 s later. With few sayings that is
# common: the generator is seeded from the clock's seconds, so starts close
# together fall near each other.
SCRIPTS = {
    "cjk": "\u4e03\u8ee2\u3073\u516b\u8d77\u304d\u3001\u77f3\u306e\u4e0a\u306b\u3082\u4e09\u5e74",
    "emoji": "Good luck \U0001F340\U0001F31F\U0001F680\U0001F389",
    "arabic": "\u0627\u0644\u0635\u0628\u0631 \u0645\u0641\u062a\u0627\u062d \u0627\u0644\u0641\u0631\u062c",
}
# The desktop font set: the fonts a usual desktop has installed. The
# benchmark installs the missing ones when it runs as root (they are its
# own setup, not something the program needs to run).
DESKTOP_FONTS = ["fonts-noto-core", "fonts-noto-cjk", "fonts-noto-color-emoji", "fonts-dejavu-core",
                 "fonts-liberation", "fonts-freefont-ttf"]
# Code point ranges of the long run's sayings: ten scripts and emoji.
RANGES = [(0x41, 0x7A), (0xC0, 0x17F), (0x391, 0x3C9), (0x410, 0x44F), (0x5D0, 0x5EA), (0x621, 0x64A),
          (0x905, 0x939), (0xE01, 0xE2E), (0x3041, 0x3096), (0x4E00, 0x9FFF), (0xAC00, 0xD7A3),
          (0x1F300, 0x1F5FF)]


def missing_packages(names):
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${db:Status-Status}\\n"] + names,
                         capture_output=True, text=True)
    installed = {line.split()[0] for line in out.stdout.splitlines() if line.endswith(" installed")}
    return [n for n in names if n not in installed]


def ensure_desktop_fonts():
    missing = missing_packages(DESKTOP_FONTS)
    if missing and os.geteuid() == 0:
        print("installing %s from Debian" % " ".join(missing), file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        missing = missing_packages(DESKTOP_FONTS)
    if missing:
        raise SystemExit("the desktop font set needs: sudo apt-get install " + " ".join(missing))


def build(tmp):
    exe = os.path.join(tmp, "firstpaint")
    subprocess.run(["g++", "-O2", "-o", exe, os.path.join(HERE, "firstpaint.cpp"), "-lXdamage", "-lX11"],
                   check=True)
    hold = os.path.join(tmp, "holdpaint.so")
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", hold, os.path.join(HERE, "holdpaint.c"), "-ldl"],
                   check=True)
    return exe, hold


def small_font_config(tmp):
    conf = os.path.join(tmp, "small-fonts.conf")
    with open(conf, "w") as f:
        f.write('<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>'
                "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>%s</cachedir>"
                '<include ignore_missing="yes">/etc/fonts/conf.d/60-latin.conf</include>'
                "</fontconfig>\n" % os.path.join(tmp, "small-cache"))
    subprocess.run(["fc-cache"], env=dict(os.environ, FONTCONFIG_FILE=conf), check=True)
    return conf


def cpu_seconds(pid):
    # Fields 14 and 15 of /proc/PID/stat: utime and stime in clock ticks.
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def first_paint(firstpaint, env, cwd, argv):
    out = subprocess.run([firstpaint] + argv, env=env, cwd=cwd, capture_output=True, timeout=30)
    if out.returncode != 0:
        raise RuntimeError("%s: %s" % (argv[0], out.stderr.decode().strip()))
    ms, pid, _win = out.stdout.split()
    return float(ms), int(pid)


def stop(pid):
    if pid <= 0:
        return
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def ended(pid):
    """Whether the process is gone or a zombie (it need not be our child)."""
    try:
        if os.waitpid(pid, os.WNOHANG)[0] == pid:
            return True
    except ChildProcessError:
        pass
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return True


def end(pid, timeout=5.0):
    """Ends the program as a user's quit does (SIGTERM: the message loop
    ends and the program closes its session, where it updates its font
    record); SIGKILL when it has not ended in `timeout` seconds."""
    if pid <= 0:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while not ended(pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    stop(pid)


def one_start(firstpaint, env, cwd, argv, settle=1.0, quit=False):
    """(first paint ms, peak kB) of one start; the program is ended after
    (with `quit` as a user ends it, else killed)."""
    ms, pid = first_paint(firstpaint, env, cwd, argv)
    time.sleep(settle)
    hwm = status_kb(pid, "VmHWM")
    (end if quit else stop)(pid)
    time.sleep(0.1)
    return ms, hwm


def record_path(env):
    return os.path.join(env["XDG_CACHE_HOME"], "tirvasol", "face")


def prepare_record(desk, firstpaint, binary, env, without, anew=False):
    """Before a tirvasol start: no record when measuring first starts; else
    the record is written by one start first, when there is none or `anew`
    (a start after that, killed, leaves it as it is). The writing start is
    ended as a user quits, so that the record says whether its sayings
    needed the whole text stack."""
    path = record_path(env)
    if (without or anew) and os.path.exists(path):
        os.remove(path)
    if not without and not os.path.exists(path) and binary not in KEEPS_NO_RECORD:
        one_start(firstpaint, env, desk.work, [binary], settle=0.3, quit=True)
        if not os.path.exists(path):
            KEEPS_NO_RECORD.add(binary)  # an older binary


# Binaries that wrote no record at a start.
KEEPS_NO_RECORD = set()


def rounds(desk, firstpaint, binary, env, n, without=False):
    t_ms, t_kb, x_ms, x_kb, r_ms, r_kb = [], [], [], [], [], []
    for i in range(n):
        order = [("t", [binary]), ("x", ["xmessage", LATIN])]
        if i % 2:
            order.reverse()
        got = {}
        for who, argv in order:
            if who == "t":
                prepare_record(desk, firstpaint, binary, env, without)
            got[who] = one_start(firstpaint, env, desk.work, argv)
        t_ms.append(got["t"][0])
        t_kb.append(got["t"][1])
        x_ms.append(got["x"][0])
        x_kb.append(got["x"][1])
        r_ms.append(got["t"][0] / got["x"][0])
        r_kb.append(got["t"][1] / got["x"][1])
    med = statistics.median
    return dict(t_ms=med(t_ms), x_ms=med(x_ms), t_kb=med(t_kb), x_kb=med(x_kb), r_ms=med(r_ms), r_kb=med(r_kb),
                all_t=t_ms, all_x=x_ms)


def scripts(desk, firstpaint, binary, env, n, without=False):
    """Median first paint of a cookie file of one script's sayings, against
    the Latin one's in the same rounds."""
    out = {}
    names = ["latin"] + list(SCRIPTS)
    times = {k: [] for k in names}
    for i in range(n):
        for name in (names if i % 2 == 0 else names[::-1]):
            desk.write("TIRVASOL.DAT", cookie_bytes([SCRIPTS.get(name, LATIN).encode()] * 500))
            # The record of a run of this script's sayings, as a user who
            # has only these sees at every start after the first.
            prepare_record(desk, firstpaint, binary, env, without, anew=True)
            times[name].append(one_start(firstpaint, env, desk.work, [binary], settle=0.3)[0])
    desk.write("TIRVASOL.DAT", cookie_bytes([LATIN.encode()] * 500))
    prepare_record(desk, firstpaint, binary, env, without, anew=True)
    for k in names:
        out[k] = statistics.median(times[k])
    return out


def cookie_bytes(sayings):
    lines = [b"header line"] + [s[::-1] for s in sayings]
    return b"\r\n".join(lines) + b"\r\n"


def idle(desk, firstpaint, argv, env, seconds):
    ms, pid = first_paint(firstpaint, env, desk.work, argv)
    time.sleep(1.0)
    trace = os.path.join(desk.tmp, "idle.strace")
    tracer = None
    if shutil.which("strace"):
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-T", "-e", "trace=" + WAITS, "-o", trace, "-p", str(pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    cpu0 = cpu_seconds(pid)
    time.sleep(seconds)
    cpu1 = cpu_seconds(pid)
    wakeups = None
    if tracer:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)
        wakeups = 0
        with open(trace) as f:
            for line in f:
                if " = " not in line or not line.rstrip().endswith(">"):
                    continue
                if float(line.rstrip()[:-1].rsplit("<", 1)[1]) >= 0.005:
                    wakeups += 1
    stop(pid)
    return cpu1 - cpu0, wakeups


def many_scripts_sayings(count, seed=21):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        lo, hi = rng.choice(RANGES)
        out.append("".join(chr(rng.randint(lo, hi)) for _ in range(24)).encode())
    return out


def heap_kb(pid):
    """Private dirty kB of the [heap] mapping."""
    total, inside = 0, False
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if not line[0].isupper() or ":" not in line.split()[0]:
                inside = line.rstrip().endswith("[heap]")
            elif inside and line.startswith("Private_Dirty:"):
                total += int(line.split()[1])
    return total


def long_run(desk, firstpaint, binary, env, minutes):
    desk.write("TIRVASOL.DAT", cookie_bytes(many_scripts_sayings(4000)))
    desk.store_record(pack_record(refresh=1000))
    ms, pid = first_paint(firstpaint, env, desk.work, [binary])
    t0 = time.monotonic()
    rows = []
    for m in range(1, minutes + 1):
        time.sleep(max(0, t0 + 60 * m - time.monotonic()))
        rows.append((m, status_kb(pid, "VmRSS"), heap_kb(pid)))
        print("minute %2d: resident %6d kB, heap %6d kB" % rows[-1], flush=True)
    stop(pid)
    return rows


def check(desk, firstpaint, hold, binary, env):
    """The watcher must not count a mapped window before its picture comes."""
    plain = statistics.median(one_start(firstpaint, env, desk.work, [binary], 0.2)[0] for _ in range(3))
    held_env = dict(env, LD_PRELOAD=hold, TV_HOLD_PAINT_MS="300")
    held = statistics.median(one_start(firstpaint, held_env, desk.work, [binary], 0.2)[0] for _ in range(3))
    print("watcher check: %.1f ms, with the first picture held 300 ms %.1f ms" % (plain, held))
    if held < plain + 250:
        sys.exit("firstpaint counted the window before its picture was put")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(HERE, "..", "..", "build", "tirvasol"))
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--fonts", choices=["both", "desktop", "small"], default="both")
    ap.add_argument("--dpi", type=int)
    ap.add_argument("--scripts", action="store_true")
    ap.add_argument("--idle", type=float, default=0)
    ap.add_argument("--long", type=int, default=0)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--profile", action="store_true", help="start with a stored profile, as every start after the first")
    ap.add_argument("--without-record", action="store_true", help="remove the font's record before every start")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    if args.fonts != "small" or args.long:
        ensure_desktop_fonts()

    tmp = tempfile.mkdtemp(prefix="tirvasol-bench-")
    try:
        firstpaint, hold = build(tmp)
        sets = {"desktop": None}
        if args.fonts in ("both", "small"):
            sets["small"] = small_font_config(tmp)
        if args.fonts == "small":
            del sets["desktop"]
        # A screen of the same size in inches at every resolution (1024 x 768 at 96 dpi).
        scale = (args.dpi or 96) / 96
        size = (int(1024 * scale), int(768 * scale))
        with Desktop(binary, cookies=[LATIN.encode()] * 500, dpi=args.dpi, size=size, wm=None) as desk:
            desk.env.setdefault("LANG", "C.UTF-8")
            if args.profile:
                desk.store_record(pack_record(changed=0))
            if args.check:
                check(desk, firstpaint, hold, binary, desk.env)
            for name, conf in sets.items():
                env = dict(desk.env)
                if conf:
                    env["FONTCONFIG_FILE"] = conf
                # A record of each set's font of its own.
                env["XDG_CACHE_HOME"] = os.path.join(desk.home, ".cache-" + name)
                if args.rounds:
                    r = rounds(desk, firstpaint, binary, env, args.rounds, args.without_record)
                    print("%-8s first paint %6.1f / %6.1f ms = %.2f   peak %6d / %6d kB = %.2f   (%d rounds%s)" % (
                        name, r["t_ms"], r["x_ms"], r["r_ms"], r["t_kb"], r["x_kb"], r["r_kb"], args.rounds,
                        (", %d dpi" % args.dpi if args.dpi else "") +
                        (", no record" if args.without_record else "")), flush=True)
                if args.scripts:
                    s = scripts(desk, firstpaint, binary, env, max(5, args.rounds), args.without_record)
                    print("%-8s first show: %s" % (name, ", ".join("%s %.1f ms" % kv for kv in s.items())),
                          flush=True)
                if args.idle:
                    cpu, wakes = idle(desk, firstpaint, [binary], env, args.idle)
                    print("%-8s idle %.0f s: CPU %.3f s, %s wait returns" % (name, args.idle, cpu, wakes), flush=True)
            if args.long:
                long_run(desk, firstpaint, binary, dict(desk.env), args.long)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
