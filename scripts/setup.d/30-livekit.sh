#!/usr/bin/env bash
# The LiveKit native engine from the PyPI wheel `livekit`, pinned with its Python
# companions in 30-livekit.requirements.txt, into $LUMETRA_CACHE/livekit/<version>-<pins hash>/:
#   venv/      Python venv: the test participant, test tokens, and the schema generator
#              that the build runs (the engine's protobuf schema of the same release)
#   lib/       liblivekit_ffi.so taken from the wheel
#   include/   livekit_ffi.h taken from the wheel
# CMake derives the same folder from the same requirements file (cmake/LumetraLiveKit.cmake).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
req="$here/30-livekit.requirements.txt"
version=$(sed -n 's/^livekit==//p' "$req")
key="$version-$(sha256sum "$req" | cut -c1-12)"
dir="$LUMETRA_CACHE/livekit/$key"
stamp="$dir/.complete"
[ -e "$stamp" ] && exit 0
mkdir -p "$LUMETRA_CACHE/livekit"
exec 9>"$LUMETRA_CACHE/livekit/.lock"
flock 9
[ -e "$stamp" ] && exit 0

# CPython 3.11: pyenv's when present, else Debian's own (python3-venv).
py=""
for cand in "${LUMETRA_PYTHON:-}" "$HOME"/.pyenv/versions/3.11*/bin/python3 /usr/bin/python3.11 /usr/bin/python3; do
  [ -n "$cand" ] && [ -x "$cand" ] || continue
  if "$cand" -c 'import sys, venv, ensurepip; sys.exit(0 if sys.version_info[:2] == (3, 11) else 1)' 2>/dev/null; then
    py=$cand; break
  fi
done
[ -n "$py" ] || { echo "setup: no CPython 3.11 with venv found for the LiveKit engine" >&2; exit 1; }

echo "setup: LiveKit engine $version (PyPI wheel) into $dir"
rm -rf "$dir"
"$py" -m venv "$dir/venv"
"$dir/venv/bin/python" -m pip install -q --disable-pip-version-check --no-input -r "$req"
"$dir/venv/bin/python" -m pip check >/dev/null
rtc=$("$dir/venv/bin/python" - <<'PY'
import importlib.util, os
found = importlib.util.find_spec("livekit")
print(os.path.join(list(found.submodule_search_locations)[0], "rtc"))
PY
)
mkdir -p "$dir/lib" "$dir/include"
cp "$rtc/resources/liblivekit_ffi.so" "$dir/lib/"
cp "$rtc/resources/livekit_ffi.h" "$dir/include/"
ln -sfn "$rtc/_proto" "$dir/proto-python"
touch "$stamp"
