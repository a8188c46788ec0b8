#pragma once

namespace lumetra {

// Prepares the runtime of the translated RNNoise code. Call once in main() before any
// other thread starts: it installs the process-wide memory-fault handler that guards the
// module's linear memory. Calling it again does nothing.
void initAudioRuntime();

// True once initAudioRuntime() has run; denoisers refuse to start before that.
bool audioRuntimeReady();

} // namespace lumetra
