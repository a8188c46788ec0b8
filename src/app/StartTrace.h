#pragma once
// Start-up profiling: with LUMETRA_START_TRACE set, each step of a start writes
// "start-trace <step> <wall-clock ns> <process CPU ns>" to stderr. The wall clock
// is the first-frame line's, so a caller that notes when it started the process
// reads each step's offset; the CPU time (all threads) is steadier than the wall
// clock on a busy machine. Without it a step costs one check of a flag read once.

namespace lumetra {

bool startTraceOn();
void traceStartStep(const char *step);

} // namespace lumetra
