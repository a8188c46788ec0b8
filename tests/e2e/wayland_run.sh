#!/usr/bin/env bash
# Runs one whole-program scenario on a headless Wayland compositor and no X
# display at all: weston (no seat: no input devices) or sway (a seat; the
# scenario types through virtual keyboards). The rest is as in run.sh: a private
# D-Bus session with the accessibility bus, the service, the program through AT-SPI.
#   wayland_run.sh weston|sway SCENARIO.py --app PATH --service PATH --artifacts DIR ...
# Inside, LUMETRA_E2E_COMPOSITOR names the compositor, SWAYSOCK reaches sway.
set -euo pipefail
compositor=$1; scenario=$2; shift 2
source "$(dirname "$0")/session_env.sh"
unset DISPLAY XAUTHORITY QT_QPA_PLATFORM QT_WAYLAND_TEXT_INPUT_PROTOCOL
export LUMETRA_E2E_COMPOSITOR=$compositor
server=
on_exit '[ -n "$server" ] && kill "$server" 2>/dev/null; tail -n 40 "$work/compositor.log" >&2 2>/dev/null'

case $compositor in
  weston)
    socket=wayland-lumetra
    weston --backend=headless-backend.so --use-pixman --idle-time=0 --socket=$socket \
      --width=1280 --height=800 >"$work/compositor.log" 2>&1 &
    server=$!
    display=$socket
    path=$XDG_RUNTIME_DIR/$socket
    ;;
  sway)
    # sway refuses to run as root: it runs as nobody in a folder of its own, and the
    # program (root or not) connects to its socket by path.
    dir=$work/sway
    mkdir -m 700 "$dir"
    cat >"$dir/config" <<CONF
xwayland disable
output HEADLESS-1 resolution 1280x800
focus_on_window_activation focus
default_border none
CONF
    as=()
    if [ "$(id -u)" = 0 ]; then
      chown -R 65534:65534 "$dir"
      chmod 711 "$work"   # nobody passes through to its folder, and sees nothing else
      as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    env -i PATH=/usr/bin:/bin HOME="$dir" XDG_RUNTIME_DIR="$dir" WLR_BACKENDS=headless WLR_RENDERER=pixman \
      WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$dir/config" >"$work/compositor.log" 2>&1 &
    server=$!
    display=$dir/wayland-1
    path=$display
    ;;
  *) echo "unknown compositor $compositor" >&2; exit 2 ;;
esac
for _ in $(seq 100); do
  [ -S "$path" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -S "$path" ] || { echo "$compositor did not start" >&2; exit 1; }
export WAYLAND_DISPLAY=$display
if [ "$compositor" = sway ]; then
  for _ in $(seq 50); do
    SWAYSOCK=$(ls "$dir"/sway-ipc.*.sock 2>/dev/null | head -n1) && [ -n "$SWAYSOCK" ] && break
    sleep 0.1
  done
  export SWAYSOCK
fi

run_scenario "${LUMETRA_E2E_BEFORE:-}" "$scenario" "$@"
