#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the source tree:
#   tools/build-deb.sh OUT_DIR [JOBS]
# leaves OUT_DIR/tirvasol_VERSION_ARCH.deb (and the .buildinfo and .changes
# beside it) and nothing in the tree.
set -euo pipefail
out=$1
jobs=${2:-$(nproc)}
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tirvasol-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tirvasol"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     xargs -0 cp --parents -t "$work/tirvasol")
else
  (cd "$src" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -C "$work/tirvasol" -xf -
fi

rm -f "$out"/tirvasol_*.deb "$out"/tirvasol_*.buildinfo "$out"/tirvasol_*.changes
(cd "$work/tirvasol" &&
   DEB_BUILD_OPTIONS="parallel=$jobs noddebs nocheck" dpkg-buildpackage -b -us -uc >"$work/log" 2>&1) || {
  tail -n 60 "$work/log" >&2
  echo "build-deb: dpkg-buildpackage failed (full log above)" >&2
  exit 1
}
mv "$work"/tirvasol_*.deb "$work"/tirvasol_*.buildinfo "$work"/tirvasol_*.changes "$out"/
ls "$out"/tirvasol_*.deb
