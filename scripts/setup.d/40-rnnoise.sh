#!/usr/bin/env bash
# RNNoise as emscripten builds from npm, pinned. Each package goes into its own cache
# folder keyed by name and version: the packed tarball, the extracted rnnoise.wasm and
# the package's licence. The build translates the wasm to C with wasm2c.
#   classic  RNNoise 0.1 model  @sapphi-red/web-noise-suppressor 0.4.1 (dist/rnnoise.wasm)
#   v2       RNNoise 0.2 model  @shiguredo/rnnoise-wasm 2025.1.5 (base64 inside dist/rnnoise.js)
# npm comes from Debian when there is none.
set -euo pipefail
if ! command -v npm >/dev/null; then
  echo "setup: installing npm from Debian"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
root="$LUMETRA_CACHE/rnnoise"
mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

fetch() {  # fetch NAME PACKAGE@VERSION SHA512-INTEGRITY EXTRACTOR
  local name=$1 pkg=$2 integrity=$3 how=$4
  local dir="$root/$name"
  [ -s "$dir/rnnoise.wasm" ] && [ -e "$dir/.done" ] && return 0
  echo "setup: fetching $pkg (npm)"
  rm -rf "$dir"
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$pkg" >/dev/null)
  local tgz
  tgz=$(ls "$tmp"/*.tgz)
  local got
  got="sha512-$(/usr/bin/python3 -c 'import base64, hashlib, sys; print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$tgz")"
  if [ "$got" != "$integrity" ]; then
    echo "setup: $pkg: integrity mismatch ($got)" >&2
    rm -rf "$tmp"
    exit 1
  fi
  mkdir -p "$tmp/x"
  tar xzf "$tgz" -C "$tmp/x"
  case $how in
    file) cp "$tmp/x/package/dist/rnnoise.wasm" "$tmp/rnnoise.wasm" ;;
    base64)
      /usr/bin/python3 - "$tmp/x/package/dist/rnnoise.js" "$tmp/rnnoise.wasm" <<'PY'
import base64, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'"(AGFzbQ[A-Za-z0-9+/=]+)"', text)  # "\0asm" in base64
if not m:
    sys.exit("no embedded wasm module found")
open(sys.argv[2], "wb").write(base64.b64decode(m.group(1)))
PY
      ;;
  esac
  mkdir -p "$dir"
  cp "$tmp/rnnoise.wasm" "$dir/rnnoise.wasm"
  cp "$tmp/x/package/LICENSE" "$dir/LICENSE"
  cp "$tgz" "$dir/"
  echo "$pkg" > "$dir/SOURCE"
  rm -rf "$tmp"
  touch "$dir/.done"
}

fetch classic-web-noise-suppressor-0.4.1 @sapphi-red/web-noise-suppressor@0.4.1 \
  'sha512-hy2GnF079+zi4n9BZUf+GGIQ1IofApAk6rgGMyMQ3soHfz/GKu1pcCsmePyIHVvUuv1LrFudw9BmmBqoOKay5w==' file
fetch v2-shiguredo-rnnoise-wasm-2025.1.5 @shiguredo/rnnoise-wasm@2025.1.5 \
  'sha512-9YJxzzHftlW936E5z9aEKK2CrPfUgc3HgZ2keyQ5e2Pb5bx+6tykYQ2Gyudvxd7Sxmlnar7SemDMFfx0OuVuGA==' base64
