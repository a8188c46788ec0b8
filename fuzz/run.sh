#!/bin/sh
# Runs the record parser fuzzer for a bounded time (seconds, default 60) and prints the
# outcome. The seeds in fuzz/seeds/ are copied into a scratch corpus; nothing in the
# repository is written. Exit status is non-zero when the fuzzer found a crash.
#   fuzz/run.sh [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${LUMETRA_FUZZ_OUT:-$here/out}
seconds=${1:-60}
[ -x "$out/records_fuzzer" ] || "$here/build.sh"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$here"/seeds/* "$corpus"/
log="$out/records_fuzzer.log"
set +e
"$out/records_fuzzer" "$corpus" -dict="$here/records.dict" -max_total_time="$seconds" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/" >"$log" 2>&1
rc=$?
set -e
grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)|cov:" "$log" | tail -4
if [ $rc -eq 0 ]; then
    echo "records fuzzer: no crash in ${seconds}s ($(ls "$corpus" | wc -l) corpus entries)"
else
    echo "records fuzzer: FAILED (exit $rc); see $log and the crash-* file in $out"
    grep -m1 -E "ERROR|SUMMARY|runtime error" "$log" || true
fi
exit $rc
