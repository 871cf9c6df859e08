#!/usr/bin/env bash
# `make run` in a clean copy of the source tree (the files a clone holds,
# with local changes), without a display: it must build the program and the
# tool, start the program (which then stops for want of a display), and
# build nothing else: no test, benchmark or fuzz target, no second build
# folder.
set -euo pipefail
src=$1
command -v git >/dev/null || { echo "git is not installed (tools/install-deps.sh test installs it)"; exit 1; }
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "$src is not a git checkout"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tirvasol-run-build-XXXXXX")
trap 'rm -rf "$work"' EXIT
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && xargs -0 cp --parents -t "$work" 2>/dev/null || true)
# Files deleted in the working tree but still in the index are skipped above.
[ -f "$work/Makefile" ] || { echo "copy of the tree failed"; exit 1; }

status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u TIRVASOL_BACKEND make run JOBS=4) >"$work/log" 2>&1 || status=$?
fail() { echo "FAIL: $*"; echo "--- make run said:"; tail -n 40 "$work/log"; exit 1; }

[ $status -ne 0 ] || fail "make run ended with 0 although no display was there"
grep -q "tirvasol: cannot open a display" "$work/log" || fail "the program was not started"
[ -x "$work/build-run/tirvasol" ] || fail "build-run/tirvasol was not built"
[ -x "$work/build-run/tirvasol-cookie" ] || fail "build-run/tirvasol-cookie was not built"
for d in build build-asan build-fuzz; do
  [ ! -e "$work/$d" ] || fail "make run made $d/"
done
grep -q '^TIRVASOL_TESTS:BOOL=OFF$' "$work/build-run/CMakeCache.txt" || fail "tests were configured"
[ ! -e "$work/build-run/CTestTestfile.cmake" ] || fail "CTest files were written"

# Every program built, outside CMake's own compiler checks, must be one of
# the program, the tool (with its measuring module) and the icon generator
# the build runs.
extra=$(cd "$work/build-run" && find . -path ./CMakeFiles -prune -o -type f -perm -u+x -print |
        grep -v -E '^\./(tirvasol|tirvasol-cookie|tirvasol-text\.so|(.*/)?mkicon)$' | grep -v -E '\.(sh|py)$' || true)
[ -z "$extra" ] || fail "programs besides the program and the tool were built:
$extra"
echo "make run built only the program and the tool"
