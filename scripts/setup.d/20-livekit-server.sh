#!/usr/bin/env bash
# livekit-server (the local media server for voice) from the Go module proxy, pinned.
set -euo pipefail
version=v1.13.5
bin="$LUMETRA_CACHE/bin/livekit-server"
stamp="$LUMETRA_CACHE/bin/.livekit-server-$version"
[ -x "$bin" ] && [ -e "$stamp" ] && exit 0
mkdir -p "$LUMETRA_CACHE/bin"
exec 9>"$LUMETRA_CACHE/bin/.livekit-server.lock"
flock 9
[ -x "$bin" ] && [ -e "$stamp" ] && exit 0
echo "setup: building livekit-server $version (Go module proxy)"
mkdir -p "$LUMETRA_CACHE/bin" "$LUMETRA_CACHE/go"
export GOPATH="$LUMETRA_CACHE/go" GOMODCACHE="$LUMETRA_CACHE/go/mod" GOFLAGS=-modcacherw
tmpbin=$(mktemp -d)
GOBIN="$tmpbin" go install "github.com/livekit/livekit-server/cmd/server@$version"
mv "$tmpbin/server" "$bin"
rm -rf "$tmpbin"
rm -f "$LUMETRA_CACHE"/bin/.livekit-server-*
touch "$stamp"
