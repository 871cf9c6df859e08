#!/usr/bin/env bash
# A headless mutter (GNOME's compositor) with XWayland for one desktop test,
# run as the first process of private mount, network and process namespaces
# (unshare -mnpf --kill-child): the X display XWayland takes, its lock file
# and sockets are this test's own (a private /tmp), and everything started
# here ends with it. The test runs its commands in here with nsenter.
# Usage: mutter_session.sh DIR [PATH...]; DIR not under /tmp, mutter's log
# goes there. Each PATH under the host's /tmp (the build, the sanitizers'
# suppressions: a CI clone may lie there) stays reachable in the private one.
set -u
dir=$1
shift
# Nothing mounted here may show outside (the test removes DIR afterwards).
mount --make-rprivate / || exit 1
host=$dir/host-tmp
mkdir -p "$host" && mount --bind /tmp "$host"
mount -t tmpfs tmpfs /tmp && mkdir -m 1777 /tmp/.X11-unix
for path in "$@"; do
  case $path in
  /tmp/?*)
    first=${path#/tmp/}
    first=${first%%/*}
    [ -d "/tmp/$first" ] || { mkdir -p "/tmp/$first" && mount --bind "$host/$first" "/tmp/$first"; }
    ;;
  esac
done
ip link set lo up 2>/dev/null || true
mkdir -m 700 "$dir/rt"
export XDG_RUNTIME_DIR=$dir/rt
dbus-run-session -- mutter --wayland --headless --virtual-monitor 1280x800 --wayland-display=wayland-tirvasol \
  > "$dir/mutter.log" 2>&1
