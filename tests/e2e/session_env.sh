# Sourced by the whole-program runners (run.sh on X11, wayland_run.sh): a private
# work folder with its own home, configuration, data, cache and runtime folders,
# removed on exit after the hooks added with on_exit (last added, first run), and
# free_display, an X display number that nobody uses.

work=$(mktemp -d /tmp/lumetra-e2e.XXXXXX)
exit_hooks=()
on_exit() { exit_hooks=("$1" "${exit_hooks[@]}"); }
run_exit_hooks() {
  local hook
  for hook in "${exit_hooks[@]}"; do eval "$hook" || true; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap run_exit_hooks EXIT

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

# Runs the scenario in a private D-Bus session with an unlocked keyring and the
# accessibility bus; `before` (a command line, may be empty) runs first inside it.
run_scenario() {
  local before=$1; shift
  dbus-run-session -- bash -c '
    echo -n e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    before=$1; shift
    if [ -n "$before" ]; then eval "$before" || exit 1; fi
    exec /usr/bin/python3 "$@"' bash "$before" "$@"
}
