#!/usr/bin/env bash
# Makes the built program the user's handler of lumetra: links: a desktop entry with
# x-scheme-handler/lumetra under $XDG_DATA_HOME/applications (nothing else is
# written). Idempotent. Skipped in CI and before the first build; scripts/run does
# the same after every build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program=${LUMETRA_BUILD_DIR:-$root/build}/src/lumetra
[ "${CI:-}" = true ] && exit 0
[ -x "$program" ] || exit 0
# A build from before this step knows no such option (and would start the program).
grep -qa "Lumetra now opens lumetra: links" "$program" || exit 0
"$program" --install-desktop-entry >/dev/null
