#!/usr/bin/env bash
# A headless sway with XWayland for one desktop test, run as the first
# process of private mount, network and process namespaces (unshare -mnpf
# --kill-child) so that the X display XWayland takes, its lock file and its
# sockets are this test's own (a private /tmp; DIR must lie elsewhere), and
# so that everything started here ends with this script. sway refuses to run as root:
# it and the program run as the unprivileged USER.
# Usage: sway_session.sh BINARY DIR USER
# DIR holds work/ (the program's folder, USER's); the script writes
# DIR/tree.json (swaymsg -t get_tree) and DIR/shot.png (grim) again and
# again until DIR/stop appears or 90 s have passed, then ends sway.
set -u
binary=$1 dir=$2 user=$3
# The program runs from a copy in DIR: the private /tmp would hide a build
# that lies under the host's /tmp (a CI clone may), and USER may not reach
# the build's folder.
cp "$binary" "$dir/tirvasol" && chmod 755 "$dir/tirvasol" && binary=$dir/tirvasol
mount -t tmpfs tmpfs /tmp && mkdir -m 1777 /tmp/.X11-unix
ip link set lo up 2>/dev/null || true
rt=$dir/rt
mkdir -m 700 "$rt" && chown "$user:$user" "$rt"
printf 'xwayland enable\noutput HEADLESS-1 resolution 1280x800\n' > "$dir/sway.conf"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups env -i HOME="$dir/work" XDG_RUNTIME_DIR="$rt" \
  PATH=/usr/bin:/bin "$@"; }
as_user WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$dir/sway.conf" \
  > "$dir/sway.log" 2>&1 &
sway=$!
end=$((SECONDS + 90))
sock=
while [ -z "$sock" ] && [ $SECONDS -lt $end ]; do
  sock=$(ls "$rt"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -n "$sock" ] || sleep 0.1
done
if [ -z "$sock" ]; then
  echo "sway did not start: $(tail -n 3 "$dir/sway.log")" > "$dir/failed"
  kill "$sway" 2>/dev/null
  exit 1
fi
# Through XWayland: on sway the program would take its Wayland backend
# (the layer shell) by itself.
as_user SWAYSOCK="$sock" swaymsg exec \
  "cd $dir/work && TIRVASOL_BACKEND=x11 USER_INI=$dir/work/profile.db exec $binary 2>$dir/work/stderr.txt" > /dev/null
while [ ! -e "$dir/stop" ] && [ $SECONDS -lt $end ]; do
  as_user SWAYSOCK="$sock" swaymsg -t get_tree > "$dir/tree.tmp" 2>/dev/null && mv "$dir/tree.tmp" "$dir/tree.json"
  as_user WAYLAND_DISPLAY=wayland-1 grim "$dir/work/shot.tmp.png" 2>/dev/null && mv "$dir/work/shot.tmp.png" "$dir/shot.png"
  sleep 0.2
done
exit 0  # the namespace's first process: its end ends sway, XWayland and the program
