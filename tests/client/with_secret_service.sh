#!/bin/sh
# Runs a command inside its own D-Bus session with a throw-away, unlocked gnome-keyring,
# in private HOME and XDG folders, so that it never touches the user's real keyring.
#   with_secret_service.sh [--locked] command [args...]
# --locked starts the keyring without unlocking it.
set -eu
unlock=1
if [ "${1:-}" = "--locked" ]; then
    unlock=0
    shift
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p -m700 "$dir/run"
export HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run" LUMETRA_KEYRING_UNLOCKED="$unlock"
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c '
    if [ "$LUMETRA_KEYRING_UNLOCKED" = 1 ]; then
        printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    else
        gnome-keyring-daemon --start --components=secrets >/dev/null
    fi
    exec "$@"' sh "$@"
