#!/bin/sh
# Lumetra's per-user installer. The self-extracting package runs it from the
# unpacked bundle; the installed copy (<version>/install.sh) serves
# `lumetra --uninstall`. Needs no root: everything goes under the user's home.
#
#   install.sh [--passive] [--update PID] [--background] [--service-url URL]
#   install.sh --uninstall [--passive]
#
#   ~/.local/lib/lumetra/<version>/   the bundle
#   ~/.local/lib/lumetra/current      link to the version in use
#   ~/.local/bin/lumetra              the launcher (runs `current`)
#   $XDG_DATA_HOME/applications/<app id>.desktop, the lumetra: link handler in
#   that folder's mimeapps.list, and the icon in the hicolor theme
#
# --passive asks nothing and prints its progress. --update PID is the updater's
# call: the new version is put beside the old one and checked (it must answer
# --version), then once PID has ended `current` is switched and the new version
# started (--background: hidden, as the old one was; --service-url: the address
# the old one used); the old version is removed once the new one has run for
# LUMETRA_INSTALL_SETTLE seconds (5). Any failure leaves the old version current
# and, after an update, running: once the old process has ended it is started
# again, and the installer ends with status 3.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
version=$(cat "$here/VERSION")
app_id=$(cat "$here/APP_ID")
prefix=$HOME/.local
lib=$prefix/lib/lumetra
bin=$prefix/bin
launcher=$bin/lumetra
data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
cache=${XDG_CACHE_HOME:-$HOME/.cache}
settle=${LUMETRA_INSTALL_SETTLE:-5}
icon_sizes="16 24 32 48 64 128 256 512"

passive= update_pid= background= service_url= uninstall=
while [ $# -gt 0 ]; do
  case "$1" in
    --passive) passive=1; shift ;;
    --update) update_pid=${2:?}; shift 2 ;;
    --background) background=1; shift ;;
    --service-url) service_url=${2:?}; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    *) echo "lumetra-install: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$update_pid" in ''|*[!0-9]*) [ -z "$update_pid" ] || { echo "lumetra-install: bad process id" >&2; exit 2; } ;; esac

say() { echo "lumetra-install: $*"; }

# A process that exists and has not ended (a child that ended stays a zombie).
alive() {
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# A program path as a desktop entry's Exec names it: plain when it has no reserved
# characters, else in double quotes with " ` $ \ escaped, then escaped once more
# as a desktop-entry string.
desktop_exec() {
  case "$1" in
    *[!A-Za-z0-9/._+-]*) printf '"%s"' "$(printf '%s' "$1" | sed 's/[\\"`$]/\\&/g')" | sed 's/\\/\\\\/g' ;;
    *) printf '%s' "$1" ;;
  esac
}

uninstall_all() {
  say "removing Lumetra (the user's data stays)"
  rm -f "$launcher" "$data/applications/$app_id.desktop" "$config/autostart/$app_id.desktop"
  list=$data/applications/mimeapps.list
  if [ -f "$list" ]; then
    grep -v "^x-scheme-handler/lumetra=$app_id.desktop\$" "$list" > "$list.tmp" || true
    if grep -qv '^\s*\(\[.*\]\)\?\s*$' "$list.tmp"; then mv -f "$list.tmp" "$list"; else rm -f "$list.tmp" "$list"; fi
  fi
  for size in $icon_sizes; do
    rm -f "$data/icons/hicolor/${size}x$size/apps/$app_id.png"
  done
  rm -f "$data/icons/hicolor/scalable/apps/$app_id.svg"
  # Downloaded updates and Qt's caches; settings, messages and sessions are data.
  rm -rf "$cache/Lumetra" "$lib"
  say "done"
}

if [ -n "$uninstall" ]; then
  uninstall_all
  exit 0
fi

if [ -z "$passive" ] && [ -t 0 ]; then
  printf 'Install Lumetra %s into %s? [Y/n] ' "$version" "$lib"
  read -r answer || answer=n
  case "$answer" in [nN]*) exit 1 ;; esac
fi

old=$(readlink "$lib/current" 2>/dev/null || true)
stage=$lib/.$version.partial.$$
moved_aside=
switched=
new_pid=

# On any failure: the old version stays (or becomes again) current and, after an
# update, is started again once the old process has ended.
on_exit() {
  code=$?
  trap - EXIT
  [ "$code" -eq 0 ] && return 0
  say "installation failed; Lumetra ${old:-} stays"
  [ -n "$new_pid" ] && alive "$new_pid" && kill "$new_pid" 2>/dev/null
  rm -rf "$stage"
  if [ -n "$switched" ] && [ "$old" != "$version" ]; then
    if [ -n "$old" ]; then
      ln -sfn "$old" "$lib/.current.$$" && mv -Tf "$lib/.current.$$" "$lib/current"
    else
      rm -f "$lib/current"
    fi
    rm -rf "${lib:?}/$version"
  fi
  if [ -n "$moved_aside" ]; then
    rm -rf "${lib:?}/$version"
    mv -T "$moved_aside" "$lib/$version"
  fi
  if [ -n "$update_pid" ] && [ -n "$old" ] && [ -x "$launcher" ]; then
    # The old copy may still be ending: start it again once it has.
    wait_for_old || exit "$code"
    start_launcher
    say "started Lumetra $old again"
    exit 3
  fi
  exit "$code"
}
trap on_exit EXIT

# Waits up to a minute for the updated process to end.
wait_for_old() {
  i=0
  while alive "$update_pid"; do
    i=$((i + 1))
    [ $i -le 600 ] || return 1
    sleep 0.1
  done
}

start_launcher() {
  set --
  [ -n "$background" ] && set -- --background
  [ -n "$service_url" ] && set -- "$@" --service-url "$service_url"
  setsid "$launcher" "$@" </dev/null >/dev/null 2>&1 &
  new_pid=$!
}

say "installing Lumetra $version into $lib/$version"
mkdir -p "$lib" "$bin"
rm -rf "$lib"/.*.partial.*
cp -a "$here/." "$stage/"
said=$("$stage/lumetra" --version 2>&1) || { say "the new version does not start: $said"; exit 1; }
[ "$said" = "Lumetra $version" ] || { say "the new version answers \"$said\", not Lumetra $version"; exit 1; }
say "checked: $said"

if [ -n "$update_pid" ]; then
  say "waiting for the running Lumetra ($update_pid) to end"
  wait_for_old || { say "Lumetra ($update_pid) did not end"; exit 1; }
fi

if [ -e "$lib/$version" ]; then
  moved_aside=$lib/.$version.old.$$
  mv -T "$lib/$version" "$moved_aside"
fi
mv -T "$stage" "$lib/$version"
ln -sfn "$version" "$lib/.current.$$"
mv -Tf "$lib/.current.$$" "$lib/current"
switched=1

tmp=$launcher.tmp.$$
cat > "$tmp" <<EOF
#!/bin/sh
# Lumetra's launcher, written by its installer: runs the version that
# $lib/current names. \`lumetra --uninstall\` removes Lumetra but the user's data.
lib=$(quote "$lib")
if [ "\${1:-}" = --uninstall ]; then shift; exec "\$lib/current/install.sh" --uninstall "\$@"; fi
exec "\$lib/current/lumetra" "\$@"
EOF
chmod 0755 "$tmp"
mv -f "$tmp" "$launcher"

for size in $icon_sizes; do
  mkdir -p "$data/icons/hicolor/${size}x$size/apps"
  cp "$lib/$version/icons/$size.png" "$data/icons/hicolor/${size}x$size/apps/$app_id.png"
done
mkdir -p "$data/icons/hicolor/scalable/apps"
cp "$lib/$version/icons/scalable.svg" "$data/icons/hicolor/scalable/apps/$app_id.svg"
# The desktop entry and the lumetra: link handler, naming the launcher.
"$launcher" --install-desktop-entry >/dev/null
# Start at login, when it is on, runs the launcher too (its other keys stay).
autostart=$config/autostart/$app_id.desktop
if [ -f "$autostart" ]; then
  sed -i "s|^Exec=.*|Exec=$(desktop_exec "$launcher" | sed 's/[\\&|]/\\&/g') --background|" "$autostart"
fi

if [ -n "$update_pid" ]; then
  start_launcher
  say "started Lumetra $version ($new_pid); waiting ${settle}s"
  sleep "$settle"
  alive "$new_pid" || { say "Lumetra $version ended right after its start"; new_pid=; exit 1; }
fi

# The new version runs: the old ones go.
for dir in "$lib"/* "$lib"/.*.old.*; do
  [ -d "$dir" ] && [ ! -L "$dir" ] || continue
  [ "$dir" = "$lib/$version" ] && continue
  rm -rf "$dir"
done
moved_aside=
say "Lumetra $version is installed: run lumetra or open it from the applications menu."
say "To remove it: lumetra --uninstall"
