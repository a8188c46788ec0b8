#!/usr/bin/env bash
# Makes what the update scenario installs and serves, in WORK (outside any git
# work tree, so the throw-away key pair made here never lands in one):
#   WORK/keys/            a minisign key pair made for this run
#   WORK/dist/            lumetra-0.1.51-linux-x86_64.run, built with its public key
#   WORK/releases/linux/  0.1.52 made and signed by scripts/make-release
# Both versions build in PACKAGE_BUILD (beside the main build, sharing its
# compiler cache); the second differs only in its version and rebuilds one unit.
#   update_packages.sh WORK PACKAGE_BUILD
set -euo pipefail
work=$1 pkgbuild=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work/keys"
(umask 077; minisign -G -W -p "$work/keys/minisign.pub" -s "$work/keys/minisign.key" >/dev/null)
key=$(base64 -w0 "$work/keys/minisign.pub")
start=$(date +%s)
"$root/scripts/package" --version 0.1.51 --build-dir "$pkgbuild" --out "$work/dist" \
  -- -DLUMETRA_UPDATE_PUBLIC_KEY="$key"
middle=$(date +%s)
"$root/scripts/make-release" --releases "$work/releases" --keys "$work/keys" --version 0.1.52 \
  --build-dir "$pkgbuild" --dist "$work/dist" --notes "Проверка обновления" >/dev/null
echo "packages: 0.1.51 in $((middle - start)) s, 0.1.52 in $(( $(date +%s) - middle )) s"
ls -l "$work/dist"
