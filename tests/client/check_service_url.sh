#!/bin/sh
# check_service_url.sh LUMETRA: the start-up check of the service URL, on the real program.
# Qt is pointed at a platform plugin that does not exist, so any attempt to create the
# application object fails loudly: a refused URL must stop before that, with exactly one
# line on stderr and a non-zero exit status; an accepted URL gets past the check.
set -u
lumetra=$1
expected='Для удалённого API нужен HTTPS.'
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0

run() {
    QT_QPA_PLATFORM=lumetra-test-no-platform DISPLAY= WAYLAND_DISPLAY= "$lumetra" "$@" >"$out" 2>"$err"
}

for url in "http://example.com/api/v1" "http://192.168.0.2:8080/api/v1" "ftp://localhost/api/v1" \
           "http://localhost.example.com/api/v1" ""; do
    run --service-url "$url"
    rc=$?
    if [ $rc -eq 0 ] || [ "$(cat "$err")" != "$expected" ] || [ -s "$out" ]; then
        echo "refused URL '$url': exit $rc, stderr: $(cat "$err")"
        failures=$((failures + 1))
    fi
done
run --service-url
if [ "$(cat "$err")" != "$expected" ]; then
    echo "flag without value: stderr: $(cat "$err")"
    failures=$((failures + 1))
fi

for url in "https://chat.example.com/api/v1/" "http://localhost:5173/api/v1" "http://[::1]:8080/api/v1"; do
    run --service-url "$url"
    if grep -q "HTTPS" "$err" || ! grep -qi "platform" "$err"; then
        echo "accepted URL '$url' did not reach the application: $(cat "$err")"
        failures=$((failures + 1))
    fi
done

[ $failures -eq 0 ] && echo "service URL check: all cases behave"
exit $failures
