#!/usr/bin/env bash
# Runs one whole-program scenario: a private X display (Xvfb on a display
# number it picks itself), a private D-Bus session with an unlocked keyring and
# the accessibility bus, the reference service on a free port, and the real
# program driven through AT-SPI.
#   run.sh SCENARIO.py --app PATH --service PATH --artifacts DIR
set -euo pipefail
scenario=$1; shift
source "$(dirname "$0")/session_env.sh"
xvfb=
on_exit '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; cat "$work/xvfb.log" >&2 2>/dev/null'

for attempt in 1 2 3; do
  n=$(free_display) || break
  Xvfb ":$n" -screen 0 ${LUMETRA_E2E_SCREEN:-1280x800x24} -nolisten tcp -noreset 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb" 2>/dev/null && DISPLAY=:$n xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "$n" >"$work/display"
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
done
[ -n "$xvfb" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
unset XAUTHORITY WAYLAND_DISPLAY

run_scenario "" "$scenario" "$@"
