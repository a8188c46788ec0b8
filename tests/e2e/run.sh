#!/usr/bin/env bash
# Runs one whole-program scenario: a private X display (Xvfb on a display
# number it picks itself), a private D-Bus session with an unlocked keyring and
# the accessibility bus, the reference service on a free port, and the real
# program driven through AT-SPI.
#   run.sh SCENARIO.py --app PATH --service PATH --artifacts DIR
set -euo pipefail
scenario=$1; shift
work=$(mktemp -d /tmp/lumetra-e2e.XXXXXX)
xvfb=
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null; cat "$work/xvfb.log" >&2 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export LUMETRA_E2E_WORK=$work

# A display number that nobody uses: no lock file here and no abstract socket
# in /proc/net/unix (other sessions may have a /tmp of their own, but they share
# the abstract socket names, which clients try first).
free_display() {
  local n
  for _ in $(seq 200); do
    n=$((RANDOM % 800 + 100))
    [ -e "/tmp/.X$n-lock" ] && continue
    grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    echo "$n"; return 0
  done
  return 1
}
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

dbus-run-session -- bash -c '
  echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  exec /usr/bin/python3 "$@"' bash "$scenario" "$@"
