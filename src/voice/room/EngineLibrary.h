#pragma once
// Loading the LiveKit engine's shared library, per operating system: dlopen on Linux,
// LoadLibraryW on Windows. A loaded engine is never unloaded (a Rust library is not
// safe to unload).

#include <QString>

namespace lumetra::engine_library {

// The engine's file name beside the executable ("liblivekit_ffi.so", "livekit_ffi.dll").
QString fileName();

// The loaded library, or null with the reason in *error.
void *open(const QString &path, QString *error);

// An exported function of a loaded library; null when it has none.
void *symbol(void *library, const char *name);

} // namespace lumetra::engine_library
