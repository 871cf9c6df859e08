#!/usr/bin/env bash
# Runs CI's `make test` the way a small, shared CI machine would: on a fresh
# clone of what is committed, on two CPUs that busy loops share with it.
#
#   tools/two-core-test.sh [CPUS] [LOOPS]     defaults: 0,1 and 4
#
# The clone and its log stay in a temporary folder, named at the end.
set -u
cpus=${1:-0,1}
loops=${2:-4}
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || exit 2
work=$(mktemp -d /tmp/tirvasol-two-core.XXXXXX)
git clone -q "$top" "$work/clone" || exit 2

pids=()
stop_loops() {
  for p in "${pids[@]}"; do
    [ "$p" -gt 0 ] 2>/dev/null && kill "$p" 2>/dev/null
  done
  pids=()
}
trap stop_loops EXIT
for _ in $(seq "$loops"); do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  pids+=($!)
done

start=$(date +%s)
(cd "$work/clone" && CI=true taskset -c "$cpus" bash .ci/run) >"$work/log" 2>&1
status=$?
stop_loops
echo "two-core run on CPUs $cpus with $loops busy loops: exit $status after $(( $(date +%s) - start )) s"
grep -E "tests passed|tests failed|^fuzz:|Failed  " "$work/log" | head -n 40
echo "log: $work/log"
exit $status
