#!/bin/sh
# Builds the record parser fuzzer with clang, libFuzzer, AddressSanitizer and UBSan,
# outside the normal build, into fuzz/out/ (or $LUMETRA_FUZZ_OUT).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${LUMETRA_FUZZ_OUT:-$here/out}
mkdir -p "$out"
client="$root/src/client"
clang++ -std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" $(pkg-config --cflags Qt6Core) \
    "$here/records_fuzzer.cpp" \
    "$client/records.cpp" "$client/jsonreader.cpp" "$client/messageid.cpp" \
    "$client/error.cpp" "$client/requestbodies.cpp" \
    $(pkg-config --libs Qt6Core) -o "$out/records_fuzzer"
echo "built $out/records_fuzzer"
