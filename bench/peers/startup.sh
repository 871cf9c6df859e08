#!/usr/bin/env bash
# A whole `tirvasol-cookie pick` beside a process that does nothing
# (/bin/true) and beside fortune, side by side in one hyperfine run;
# prints each command's median, its minimum and its ratio to /bin/true.
#   bench/peers/startup.sh [TOOL] [RUNS]
set -euo pipefail
tool=${1:-build/tirvasol-cookie}
runs=${2:-3000}
cd "$(dirname "$0")/../.."
dat=data/TIRVASOL.DAT
fortunes=/usr/share/games/fortunes/fortunes
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt install hyperfine)"; exit 1; }
commands=(/bin/true "$tool pick $dat")
[ -x /usr/games/fortune ] && [ -r "$fortunes" ] && commands+=("/usr/games/fortune $fortunes")
json=$(mktemp)
trap 'rm -f "$json"' EXIT
hyperfine -N --warmup 200 -r "$runs" --export-json "$json" "${commands[@]}" >/dev/null 2>&1
python3 - "$json" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
floor = statistics.median(results[0]["times"])
print("| command | runs | median ms | min ms | / true |")
print("|---|---|---|---|---|")
for r in results:
    t = r["times"]
    m = statistics.median(t)
    print(f"| {r['command']} | {len(t)} | "
          f"{m * 1000:.2f} | {min(t) * 1000:.2f} | {m / floor:.2f} |")
PY
