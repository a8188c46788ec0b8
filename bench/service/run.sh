#!/usr/bin/env bash
# Builds the service and the load client, starts the service on a free loopback
# port with a fresh database (rate limits off), and prints the load figures:
#   p50/p99 of sends and page fetches at 2,000 sends/s over 50 connections,
#   then the highest sustained send rate.
# Extra arguments go to the load client (see load.cpp), e.g. --seconds 20.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/env.sh"
lumetra_build >/dev/null
cmake -S "$here" -B "$build/bench-service" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench-service" >/dev/null
tmp=$(mktemp -d)
LUMETRA_FAST_PASSWORD_HASH=1 "$build/service/lumetra-service" serve --listen 127.0.0.1:0 \
  --db "$tmp/bench.db" --no-rate-limit >"$tmp/out" 2>"$tmp/err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do grep -q '^listening on' "$tmp/out" && break; sleep 0.05; done
url=$(sed -n 's/^listening on //p' "$tmp/out")
echo "service at $url (database in $tmp)"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
"$build/bench-service/service_load" --url "$url" --connections 50 --rate 2000 --fetch-rate 100 \
  --seconds 10 --max-seconds 5 "$@" | tee "$tmp/load"
after=$(ticks)
requests=$(sed -n 's/^requests: //p' "$tmp/load")
# CPU the service itself spent, which does not depend on what else the machine runs.
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
  'BEGIN { printf "service CPU: %.2f s for %d requests, %.0f us per request\n", t / hz, n, t / hz / n * 1e6 }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
