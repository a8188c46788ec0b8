#!/usr/bin/env bash
# Start-up time and memory of lumetra against the floor (a minimal Qt Quick
# window from the same Qt), side by side in one run under Xvfb:
#  - time from process start to the first frame of the sign-in screen (both
#    programs stamp the wall clock on the render thread when that frame's
#    swap returns),
#  - resident memory 5 s after that frame.
# then, against the reference service, resident memory signed in (a short
# channel open) and with a channel of 5,000 messages open, both programs with
# the accessibility bridge on. Prints each run, the medians and the ratios
# (goals: time <= 1.3x the floor, memory at sign-in <= 1.15x, with the long
# channel <= 1.4x).
#   bench/startup/run.sh [runs, default 9] [signed-in runs, default 5]
# Where the time goes: LUMETRA_START_TRACE=1 makes lumetra print each step of its
# start (wall clock and process CPU time) before the first frame's lines.
# Needs a build (scripts/test or lumetra_build). For the start-up figures the
# service address points at a closed loopback port: the sign-in screen does
# not need the service.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-9}
signed_in_runs=${2:-5}
build=${LUMETRA_BUILD_DIR:-$root/build}
app=$build/src/lumetra
[ -x "$app" ] || { echo "build lumetra first ($app)" >&2; exit 1; }
cmake -S "$here/floor" -B "$build/bench/startup-floor" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build/bench/startup-floor" -j2 >/dev/null
floor=$build/bench/startup-floor/startup-floor

service=$build/service/lumetra-service
[ -x "$service" ] || { echo "build lumetra-service first ($service)" >&2; exit 1; }

"$root/tests/e2e/run.sh" "$here/measure.py" --app "$app" --floor "$floor" --runs "$runs"
exec "$root/tests/e2e/run.sh" "$here/signed_in.py" --app "$app" --floor "$floor" --service "$service" \
  --artifacts "$build/bench/startup-artifacts" --runs "$signed_in_runs"
