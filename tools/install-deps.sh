#!/usr/bin/env bash
# Installs the Debian packages that are missing for one of two purposes:
#
#   install-deps.sh run    building and running the program and the tool
#                          (make run, make install)
#   install-deps.sh test   everything above, plus what the tests, benchmarks,
#                          fuzzers and the Debian package need (make test,
#                          make build, make deb)
#
# As root it runs apt-get; otherwise it prints the command and fails.
# `install-deps.sh --list run|test` only prints the set, one package a line.
#
# Where a new package goes: into RUN_PACKAGES when the program or the tool
# cannot be built or started without it (a library and its -dev package, a
# font the program needs); into TEST_PACKAGES when only a test, a benchmark,
# a fuzzer or the packaging uses it.
set -euo pipefail

RUN_PACKAGES=(
  # toolchain (ninja builds make run's folder in half the time of make)
  cmake ninja-build g++ make pkg-config
  # display: X11, and Wayland (the client library, xkbcommon for keys, the
  # xdg-shell description and wayland-scanner to make its code)
  libx11-dev libxrandr-dev
  libwayland-dev libxkbcommon-dev wayland-protocols
  # text: Pango lays out, cairo draws, fontconfig finds the fonts; a
  # remembered face is opened by FreeType and shaped by HarfBuzz directly
  libpango1.0-dev libcairo2-dev libfontconfig-dev libharfbuzz-dev libfreetype-dev fonts-dejavu-core
  # the user profile
  libsqlite3-dev
  # accessibility: ATK objects, the AT-SPI bridge (loaded only when assistive
  # technology is enabled) and libdbus's headers for asking the session bus
  libatk1.0-dev libatk-bridge2.0-dev libglib2.0-dev libdbus-1-dev
)

TEST_PACKAGES=(
  # unit, scenario and fault tests; benchmarks; reading profiles in tests
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 python3
  # the desktop benchmark's watcher (DAMAGE)
  libxdamage-dev
  # the fonts and scripts of the text tests
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-liberation fonts-freefont-ttf
  # desktop tests: a private X server, real input, screenshots, a window manager
  xvfb xdotool x11-utils x11-xserver-utils imagemagick openbox
  # desktop tests of panels, keyboard layouts, the clipboard and a Wayland-only session
  tint2 x11-xkb-utils xclip weston
  # the desktop's XSETTINGS (theme, resolution) for the look's tests
  xsettingsd
  # desktop tests under other window managers, each with its panel
  fluxbox icewm xfwm4 xfce4-panel
  # a Wayland compositor with XWayland (headless sway) and its screenshots
  sway xwayland grim
  # GNOME's compositor, headless, with XWayland
  mutter
  # the Wayland backend's tests: keys and the clipboard under sway
  wtype wl-clipboard
  # accessibility tests: a private session bus, the AT-SPI registry, pyatspi
  at-spi2-core python3-pyatspi dbus dbus-x11
  # the GTK 3 dialog that tests/a11y/gtk_anchor.py compares with
  gir1.2-gtk-3.0
  # fuzzers, and the layout check of the code
  clang libclang-rt-14-dev clang-format
  # the Debian package, and the checks of the installed files
  desktop-file-utils appstream man-db groff-base bash-completion git
  debhelper lintian fakeroot dpkg-dev
)

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 [--list] run|test" >&2
    exit 2
    ;;
esac
if [ $list -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "These packages are missing. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
