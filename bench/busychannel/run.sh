#!/usr/bin/env bash
# A busy channel: the real program sits in a text channel under Xvfb while a second
# member posts at a fixed rate through the reference service. Prints the program's CPU
# share and resident-memory growth over the run, checks that every message was drawn in
# order, and its post-to-drawn delay, with the ratios to the goals (CPU <= 10 % of one
# core, memory growth <= 5 MiB, the last message drawn within 1 s).
#   bench/busychannel/run.sh [seconds, default 60] [messages a second, default 20]
# Needs a build (lumetra and lumetra-service). The machine's load is printed alongside:
# the figures mean most on a quiet machine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
rate=${2:-20}
build=${LUMETRA_BUILD_DIR:-$root/build}
app=$build/src/lumetra
service=$build/service/lumetra-service
[ -x "$app" ] || { echo "build lumetra first ($app)" >&2; exit 1; }
[ -x "$service" ] || { echo "build lumetra-service first ($service)" >&2; exit 1; }

exec "$root/tests/e2e/run.sh" "$here/measure.py" --app "$app" --service "$service" \
  --artifacts "$build/bench/busychannel" --seconds "$seconds" --rate "$rate"
