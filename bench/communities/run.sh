#!/usr/bin/env bash
# Builds and runs the workspace benchmarks and prints their figures:
#   the time to apply one refresh tick to the models (500 channels in 50 categories,
#   1,000 members; with and without changes), the first fill of the models, and — when the
#   frame's view elements are in the tree — the time from selecting that community to the
#   first frame that shows it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/env.sh"
lumetra_build >/dev/null
cmake --build "$build" --target communities_tick_bench >/dev/null
"$build/tests/communities/communities_tick_bench" --benchmark_min_time=0.5
if cmake --build "$build" --target communities_frame_bench >/dev/null 2>&1; then
  QT_QPA_PLATFORM=offscreen "$build/tests/communities/communities_frame_bench"
fi
