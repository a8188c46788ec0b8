#!/usr/bin/env bash
# window_check.sh FOLDER ARTIFACTS
# Starts FOLDER/lumetra.exe under wine on a fresh Xvfb server, against a service address
# where nothing answers and with no stored session, and waits until a screenshot of the
# screen shows the sign-in screen: a large area of the theme's content background and
# the accent colour of the sign-in button. A second start with a link then hands it to
# the running copy and ends at once, leaving the first running, and the first has registered
# itself as the handler of lumetra: links in the prefix's registry. It makes a wine prefix of its own: wine ties
# a prefix's desktop to the display of its first windowed program, and the suites run
# before this one have none.
set -euo pipefail
folder=$1 artifacts=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$artifacts"
rm -f "$artifacts"/sign-in.png "$artifacts"/lumetra.log

# Qt Quick's Direct3D back end draws nothing under wine; OpenGL (llvmpipe) does.
export QSG_RHI_BACKEND=opengl
# A name of its own, so a copy running elsewhere in the prefix is not reached.
export LUMETRA_INSTANCE=lumetra-window-check-$$
unset QT_QPA_PLATFORM

export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-window.XXXXXX")
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

export folder artifacts here
status=0
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  wineboot -i >/dev/null 2>&1
  wine "$folder/lumetra.exe" --service-url http://127.0.0.1:9/api/v1 >"$artifacts/lumetra.log" 2>&1 &
  pid=$!
  status=1
  deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    sleep 2
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "window_check: lumetra.exe ended before its window was seen" >&2
      break
    fi
    import -window root "$artifacts/screen.png" 2>/dev/null || continue
    if python3 "$here/sign_in_colours.py" "$artifacts/screen.png"; then
      mv "$artifacts/screen.png" "$artifacts/sign-in.png"
      status=0
      break
    fi
  done
  if [ $status -eq 0 ]; then
    second=0
    timeout 60 wine "$folder/lumetra.exe" "lumetra:invite/WindowCheck1" >"$artifacts/second.log" 2>&1 || second=$?
    if [ $second -ne 0 ]; then
      echo "window_check: the second start did not hand over its link (status $second):" >&2
      cat "$artifacts/second.log" >&2
      status=1
    elif ! kill -0 "$pid" 2>/dev/null; then
      echo "window_check: the first copy ended when the second started" >&2
      status=1
    fi
    # The first copy made itself the handler of lumetra: links.
    expected="\"$(winepath -w "$folder/lumetra.exe")\" \"%1\""
    handler=$(wine reg query "HKCU\\Software\\Classes\\lumetra\\shell\\open\\command" /ve 2>/dev/null | tr -d "\r" || true)
    if ! grep -qiF -- "$expected" <<<"$handler"; then
      echo "window_check: lumetra: links do not open $expected; the registry holds:" >&2
      echo "$handler" >&2
      status=1
    fi
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit $status
' || status=$?
if [ $status -ne 0 ]; then
  echo "window_check: no sign-in screen; last screenshot in $artifacts/screen.png, log:" >&2
  cat "$artifacts/lumetra.log" >&2 || true
fi
exit $status
