#!/usr/bin/env bash
# livekit-server (the local media server for voice) from the Go module proxy, pinned.
# Go comes from Debian (golang-go) when there is none. When the Go on the path is
# older than this livekit-server needs (Debian 12 has 1.19), the pinned Go release
# is fetched the way GOTOOLCHAIN does it: as the module golang.org/toolchain from
# the Go module proxy, checked against Go's checksum database, into the cache.
set -euo pipefail
version=v1.13.5
needs_go=1.26          # the go line of livekit-server's go.mod at $version
toolchain=go1.26.8     # the Go release fetched when the path's Go is older
bin="$LUMETRA_CACHE/bin/livekit-server"
stamp="$LUMETRA_CACHE/bin/.livekit-server-$version"
[ -x "$bin" ] && [ -e "$stamp" ] && exit 0
mkdir -p "$LUMETRA_CACHE/bin"
exec 9>"$LUMETRA_CACHE/bin/.livekit-server.lock"
flock 9
[ -x "$bin" ] && [ -e "$stamp" ] && exit 0

if ! command -v go >/dev/null; then
  echo "setup: installing Go from Debian (golang-go)"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends golang-go >/dev/null
fi

mkdir -p "$LUMETRA_CACHE/go"
export GOPATH="$LUMETRA_CACHE/go" GOMODCACHE="$LUMETRA_CACHE/go/mod" GOFLAGS=-modcacherw GOTOOLCHAIN=local

# "go1.19.8" -> 1019: comparable major.minor.
minor_of() { echo "$1" | sed -E 's/^go([0-9]+)\.([0-9]+).*/\1 \2/' | { read -r a b; echo $((a * 1000 + b)); }; }
have=$(go env GOVERSION)
if [ "$(minor_of "$have")" -lt "$(minor_of "go$needs_go")" ]; then
  echo "setup: $have is older than go$needs_go; fetching $toolchain (golang.org/toolchain, Go module proxy)"
  dir=$(cd "$LUMETRA_CACHE" && env GO111MODULE=on go mod download -json \
    "golang.org/toolchain@v0.0.1-$toolchain.linux-amd64" | sed -n 's/^\s*"Dir": "\(.*\)",$/\1/p')
  [ -n "$dir" ] && [ -f "$dir/bin/go" ] || { echo "setup: the Go toolchain module did not download" >&2; exit 1; }
  # Module files carry no modes; the go command's own switch marks these as programs too.
  chmod -R u+w "$dir"
  chmod +x "$dir/bin/"* "$dir/pkg/tool/"*/*
  export GOROOT="$dir" PATH="$dir/bin:$PATH"
  go version
fi

echo "setup: building livekit-server $version (Go module proxy)"
tmpbin=$(mktemp -d)
GOBIN="$tmpbin" go install "github.com/livekit/livekit-server/cmd/server@$version"
mv "$tmpbin/server" "$bin"
rm -rf "$tmpbin"
rm -f "$LUMETRA_CACHE"/bin/.livekit-server-*
touch "$stamp"
