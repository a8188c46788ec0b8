#!/usr/bin/env bash
# Start-up time and memory of lumetra against the floor (a minimal Qt Quick
# window from the same Qt), side by side in one run under Xvfb:
#  - time from process start to the first frame of the sign-in screen (both
#    programs stamp the wall clock on the render thread when that frame's
#    swap returns),
#  - resident memory 5 s after that frame.
# Prints each run, the medians and the two ratios (goal: time <= 1.5x the
# floor, memory <= 1.3x).
#   bench/startup/run.sh [runs, default 9]
# Needs a build (scripts/test or lumetra_build). The service address points at
# a closed loopback port: the sign-in screen does not need the service.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-9}
build=${LUMETRA_BUILD_DIR:-$root/build}
app=$build/src/lumetra
[ -x "$app" ] || { echo "build lumetra first ($app)" >&2; exit 1; }
cmake -S "$here/floor" -B "$build/bench/startup-floor" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/bench/startup-floor" -j2 >/dev/null
floor=$build/bench/startup-floor/startup-floor

exec "$root/tests/e2e/run.sh" "$here/measure.py" --app "$app" --floor "$floor" --runs "$runs"
