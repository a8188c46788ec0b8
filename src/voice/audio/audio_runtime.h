#pragma once

namespace lumetra {

// Prepares the runtime of the translated RNNoise code. Call once in main() before any
// other thread starts: it installs the memory-fault handler that guards the modules'
// linear memory (see installRnnoiseFaultHandler()). Calling it again does nothing.
void initAudioRuntime();

// Puts the fault handler in front of the one installed now: a SIGSEGV or SIGBUS inside a
// translated module's memory reports "RNNoise" and aborts; any other goes on to the
// handler found here (the default one crashes as usual). On Windows the same holds for
// an access violation, through a vectored exception handler.
void installRnnoiseFaultHandler();

// True once initAudioRuntime() has run; denoisers refuse to start before that.
bool audioRuntimeReady();

} // namespace lumetra
