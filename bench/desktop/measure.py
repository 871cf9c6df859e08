#!/usr/bin/env python3
"""Tirvasol beside xmessage showing one line, under the same private Xvfb:

  start    time from exec to the first painted text on the screen (median
           of several starts), measured by firstpaint.cpp;
  memory   peak resident memory (VmHWM) after start-up and the idle period;
  cpu      user + system CPU time used over the idle period;
  wakeups  returns of the event wait over the idle period: calls of the
           poll/select family (strace -T) that slept at least 5 ms before
           returning; the instant ones are Xlib's own request/reply I/O.

The idle period is 60 s by default (--idle); tirvasol runs with its default
ten-second refresh (a fresh profile), so it should wake six times.

usage: measure.py [--binary build/tirvasol] [--idle 60] [--starts 7]"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "desktop"))
from harness import Desktop, cookie_file  # noqa: E402

WAITS = "poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,restart_syscall"


def build_firstpaint(tmp):
    exe = os.path.join(tmp, "firstpaint")
    subprocess.run(["g++", "-O2", "-o", exe, os.path.join(HERE, "firstpaint.cpp"), "-lX11"], check=True)
    return exe


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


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
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def measure(name, argv, desk, firstpaint, starts, idle):
    times = []
    for _ in range(starts):
        ms, pid = first_paint(firstpaint, desk.env, desk.work, argv)
        times.append(ms)
        stop(pid)
        time.sleep(0.2)
    # The long run: start, settle, then idle with strace counting the waits.
    ms, pid = first_paint(firstpaint, desk.env, desk.work, argv)
    time.sleep(1.0)
    trace = os.path.join(desk.tmp, name + ".strace")
    cpu0 = cpu_seconds(pid)
    tracer = None
    if shutil.which("strace"):
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-T", "-e", "trace=" + WAITS, "-o", trace, "-p", str(pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        cpu0 = cpu_seconds(pid)
    time.sleep(idle)
    cpu1 = cpu_seconds(pid)
    wakeups = None
    if tracer:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)
        wakeups = 0
        with open(trace) as f:
            # Every finished call ends in "= result ... <seconds>"; one that
            # was already waiting when strace attached shows as "resumed".
            for line in f:
                if " = " not in line or not line.rstrip().endswith(">"):
                    continue
                if float(line.rstrip()[:-1].rsplit("<", 1)[1]) >= 0.005:
                    wakeups += 1
    hwm = status_kb(pid, "VmHWM")
    rss = status_kb(pid, "VmRSS")
    stop(pid)
    return dict(name=name, start_ms=statistics.median(times), start_all=times, hwm_kb=hwm, rss_kb=rss,
                cpu_s=cpu1 - cpu0, wakeups=wakeups)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(HERE, "..", "..", "build", "tirvasol"))
    ap.add_argument("--idle", type=float, default=60)
    ap.add_argument("--starts", type=int, default=7)
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="tirvasol-bench-")
    try:
        firstpaint = build_firstpaint(tmp)
        sayings = [b"Measure twice, cut once."] * 20
        with Desktop(args.binary, cookies=sayings) as desk:
            desk.env.setdefault("LANG", "C.UTF-8")
            results = [
                measure("tirvasol", [os.path.abspath(args.binary)], desk, firstpaint, args.starts, args.idle),
                measure("xmessage", ["xmessage", "Measure twice, cut once."], desk, firstpaint, args.starts,
                        args.idle),
            ]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    t, x = results
    print("%-10s %14s %14s %14s %16s" % ("", "first paint", "peak memory", "CPU, %ds idle" % args.idle,
                                         "wait returns"))
    for r in results:
        print("%-10s %11.1f ms %11d kB %12.3f s %16s" % (r["name"], r["start_ms"], r["hwm_kb"], r["cpu_s"],
                                                          r["wakeups"] if r["wakeups"] is not None else "n/a"))
    print("starts (ms): tirvasol %s; xmessage %s" % (
        ", ".join("%.0f" % v for v in t["start_all"]), ", ".join("%.0f" % v for v in x["start_all"])))
    print("ratios: start %.2fx (goal <= 2), peak memory %.2fx (goal <= 3)" % (
        t["start_ms"] / x["start_ms"], t["hwm_kb"] / x["hwm_kb"]))


if __name__ == "__main__":
    main()
