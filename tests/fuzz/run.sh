#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, all at once, each
# from its seed corpus, and fails when any of them finds a crash, a leak or a
# sanitizer report. Prints executions and coverage per target.
set -u
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

targets=()
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$exe" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built in $build" >&2
  exit 1
fi

pids=()
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  corpus="$work/$name"
  mkdir -p "$corpus" "$work/$name.artifacts"
  [ -d "$here/corpus/${name#fuzz_}" ] && cp -r "$here/corpus/${name#fuzz_}/." "$corpus/"
  LSAN_OPTIONS=suppressions="$here/../lsan.supp":print_suppressions=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name.artifacts/" >"$work/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
passed=0
for i in "${!targets[@]}"; do
  name=$(basename "${targets[$i]}")
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/$name.log" | tail -n 1)
    echo "fuzz: $name ok: ${execs:-?} executions, ${cov:-no coverage line}"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED; its log follows" >&2
    tail -n 60 "$work/$name.log" >&2
    # The reproducers are kept in the build folder, since the work folder goes.
    mkdir -p "$build/fuzz-findings"
    for a in "$work/$name.artifacts/"*; do
      [ -f "$a" ] || continue
      cp "$a" "$build/fuzz-findings/$name-$(basename "$a")"
      echo "reproducer, kept as $build/fuzz-findings/$name-$(basename "$a"):" >&2
      od -A d -t x1 "$a" | head -n 20 >&2
    done
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
