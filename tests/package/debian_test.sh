#!/usr/bin/env bash
# The Debian packaging agrees with the build: the package version is the
# project's, and debian/control's Build-Depends are exactly the libraries
# (the protocol descriptions included) and build tools that
# tools/install-deps.sh installs for building the
# program (so a library added to one and not the other is caught here, not
# on a fresh machine).
#   debian_test.sh SOURCE_DIR PROJECT_VERSION
set -euo pipefail
src=$1
version=$2
status=0
fail() { echo "FAIL: $*"; status=1; }

changelog=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
[ "$changelog" = "$version" ] || fail "debian/changelog has version $changelog, the project $version"

build_depends=$(cd "$src" &&
                sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/p' debian/control |
                sed -e '1s/^Build-Depends://' -e '/^[A-Z][A-Za-z-]*:/d' | tr ',' '\n' |
                sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' |
                grep -v -e '^$' -e '^debhelper-compat$' | sort -u)
wanted=$(bash "$src/tools/install-deps.sh" --list run | grep -E -e '-dev$' -e '^(cmake|ninja-build|pkg-config|wayland-protocols)$' | sort -u)

missing=$(comm -13 <(echo "$build_depends") <(echo "$wanted"))
extra=$(comm -23 <(echo "$build_depends") <(echo "$wanted"))
[ -z "$missing" ] || fail "install-deps.sh run installs these, debian/control's Build-Depends lacks them: $missing"
[ -z "$extra" ] || fail "debian/control builds with these, install-deps.sh run does not install them: $extra"

# The menu entry, man pages and metadata that the package ships are the
# installed ones; their checks are in tests/tool/install_test.cpp.
[ $status -eq 0 ] && echo "debian/ agrees with the build"
exit $status
