#!/usr/bin/env python3
"""Choosing one saying: tirvasol-cookie pick against fortune (with its strfile
index) and shuf -n 1, whole-process times measured side by side in one run.

The same sayings are written three ways under a scratch folder (never in the
repository): a cookie file (title line, CR LF, reversed storage) for pick, a
fortune file with its index for fortune, and one saying per line for shuf.
Every run's output is checked to be one whole saying of the set, so a tool
that prints nothing or half a line cannot look fast.

    bench/peers/peers.py [--tool build/tirvasol-cookie] [--sizes 1M,1G]
                         [--runs 100] [--dir /tmp/tirvasol-peers] [--keep]
"""

import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

WORDS = (
    "a an the old new small wise quiet bright slow patient honest kind brave "
    "river stone garden window letter morning evening friend stranger teacher "
    "road bridge candle lantern harvest winter summer promise answer question "
    "finds keeps loses opens closes brings follows waits learns remembers "
    "before after under over beside without within always never often seldom "
    "is has was will may"
).split()

# What each tool prints for one saying: "<block>:<n> words ... ."
SAYING = re.compile(rb"^\d+:\d+ [a-z ]+\.$")


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper()
    if text and text[-1] in units:
        return int(text[:-1]) * units[text[-1]]
    return int(text)


def size_name(n):
    for unit, div in (("G", 1 << 30), ("M", 1 << 20), ("K", 1 << 10)):
        if n >= div and n % div == 0:
            return f"{n // div} {unit}B"
    return f"{n} B"


def base_sayings(count=20000, seed=7):
    """Distinct sayings of 20 to 72 characters (room for the tag prefix)."""
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        words = []
        length = rng.randint(20, 72)
        while sum(len(w) + 1 for w in words) < length:
            words.append(rng.choice(WORDS))
        text = " ".join(words)[: length - 1].rstrip() + "."
        out.append(text)
    return out


def generate(folder, target):
    """Writes the three files of about `target` bytes; returns their paths."""
    cookie = os.path.join(folder, "cookies.dat")
    fortunes = os.path.join(folder, "fortunes")
    plain = os.path.join(folder, "lines.txt")
    stamp = os.path.join(folder, "made-for")
    if os.path.exists(stamp) and open(stamp).read() == str(target):
        return cookie, fortunes, plain, None

    if os.path.exists(stamp):
        os.remove(stamp)
    base = base_sayings()
    written = 0
    with open(cookie, "wb") as fc, open(fortunes, "wb") as ff, open(plain, "wb") as fp:
        fc.write(b"Tirvasol benchmark sayings, stored reversed\r\n")
        block = 0
        while written < target:
            # Each block tags the base sayings with its number, so no two
            # lines of a file are alike; a tag keeps every line within 80.
            lines = [f"{block}:{i} {s}" for i, s in enumerate(base)]
            lines = [s if len(s) <= 80 else s[:79] + "." for s in lines]
            text = "\n".join(lines) + "\n"
            fp.write(text.encode())
            ff.write(("\n%\n".join(lines) + "\n%\n").encode())
            fc.write(("\r\n".join(s[::-1] for s in lines) + "\r\n").encode())
            written += len(text)
            block += 1

    # The index fortune needs; its making is timed once, as the preparation
    # a fortune file needs and a cookie file does not.
    t0 = time.perf_counter()
    subprocess.run(["strfile", "-s", fortunes, fortunes + ".dat"], check=True, stdout=subprocess.DEVNULL)
    strfile_s = time.perf_counter() - t0
    with open(stamp, "w") as f:
        f.write(str(target))
    return cookie, fortunes, plain, strfile_s


def run_once(argv):
    """Whole-process wall time of one run, and its standard output."""
    r, w = os.pipe()
    t0 = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, w, 1), (os.POSIX_SPAWN_CLOSE, r)])
    os.close(w)
    chunks = []
    while True:
        data = os.read(r, 65536)
        if not data:
            break
        chunks.append(data)
    _, status = os.waitpid(pid, 0)
    t1 = time.perf_counter_ns()
    os.close(r)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {status}")
    return (t1 - t0) / 1e6, b"".join(chunks)


def check_saying(name, out, bad):
    line = out.rstrip(b"\n")
    if b"\n" in line or not SAYING.match(line):
        bad[name] = bad.get(name, 0) + 1


def find_tool(name, extra=()):
    for candidate in list(extra) + [shutil.which(name), f"/usr/games/{name}", f"/usr/bin/{name}"]:
        if candidate and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    return None


def ensure_peers():
    if find_tool("fortune") and find_tool("strfile"):
        return
    if os.geteuid() == 0:
        print("installing fortune-mod from Debian", file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "fortune-mod"], check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if not (find_tool("fortune") and find_tool("strfile")):
        raise SystemExit("fortune and strfile are needed: sudo apt-get install fortune-mod")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", default="build/tirvasol-cookie")
    ap.add_argument("--sizes", default="1M,1G")
    ap.add_argument("--runs", type=int, default=100, help="runs of each tool per size (shuf on 1 GB: a tenth)")
    ap.add_argument("--dir", default="/tmp/tirvasol-peers")
    ap.add_argument("--keep", action="store_true", help="keep the generated files for the next run")
    args = ap.parse_args()

    tool = os.path.abspath(args.tool)
    if not os.access(tool, os.X_OK):
        raise SystemExit(f"{tool}: not built (make build)")
    ensure_peers()
    fortune = find_tool("fortune")
    shuf = find_tool("shuf")
    true = find_tool("true")

    results = []
    for size in [parse_size(s) for s in args.sizes.split(",")]:
        folder = os.path.join(args.dir, str(size))
        os.makedirs(folder, exist_ok=True)
        cookie, fortunes, plain, strfile_s = generate(folder, size)
        peers = {
            "tirvasol-cookie pick": [tool, "pick", cookie],
            "fortune": [fortune, fortunes],
            "shuf -n 1": [shuf, "-n", "1", plain],
            "(empty process)": [true],
        }
        # One warm-up each brings the files into the page cache for all alike.
        for argv in peers.values():
            run_once(argv)

        runs = {name: args.runs for name in peers}
        if size >= 1 << 28:
            runs["shuf -n 1"] = max(3, args.runs // 10)
        times = {name: [] for name in peers}
        bad = {}
        names = list(peers)
        order = random.Random(size)
        for r in range(max(runs.values())):
            order.shuffle(names)  # side by side: interleaved, in varying order
            for name in names:
                if r < runs[name]:
                    ms, out = run_once(peers[name])
                    times[name].append(ms)
                    if name != "(empty process)":
                        check_saying(name, out, bad)
        results.append((size, times, bad, strfile_s, os.path.getsize(cookie)))
        if not args.keep:
            shutil.rmtree(folder)

    print(f"# {time.strftime('%d %b %Y %H:%M UTC', time.gmtime())}, load average {os.getloadavg()[0]:.1f}, "
          f"{os.cpu_count()} CPUs")
    for size, times, bad, strfile_s, actual in results:
        ours = statistics.median(times["tirvasol-cookie pick"])
        floor = statistics.median(times["(empty process)"])
        print(f"\n## {size_name(size)} ({actual} bytes in the cookie file)\n")
        print("| command | runs | median ms | min ms | peer / pick | above empty process: peer / pick |")
        print("|---|---|---|---|---|---|")
        for name, ts in times.items():
            med = statistics.median(ts)
            if name == "(empty process)":
                ratio = own = ""
            else:
                ratio = f"{med / ours:.2f}"
                own = f"{(med - floor) / (ours - floor):.2f}" if ours > floor else "n/a"
            print(f"| {name} | {len(ts)} | {med:.2f} | {min(ts):.2f} | {ratio} | {own} |")
        if strfile_s is not None:
            print(f"\nstrfile index for fortune: {strfile_s:.2f} s once (a cookie file needs none)")
        for name, n in bad.items():
            print(f"\nWARNING: {name} printed something that is not one saying {n} times")
    return 1 if any(bad for _, _, bad, _, _ in results) else 0


if __name__ == "__main__":
    sys.exit(main())
