# Sourced by scripts/test and scripts/run: where the cache and the build live.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LUMETRA_CACHE=${LUMETRA_CACHE:-$HOME/.cache/lumetra}
export CCACHE_DIR=${CCACHE_DIR:-$LUMETRA_CACHE/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# ccache keys on content, not paths, so a fresh clone in another folder still hits.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
build=${LUMETRA_BUILD_DIR:-$root/build}

# lumetra_build [TARGET...]: configures and builds the named targets, or
# everything (tests, benchmarks and fuzzers included) when none is named.
lumetra_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMETRA_CACHE="$LUMETRA_CACHE" >/dev/null
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build" -j"$(nproc)" "${targets[@]}"
}
