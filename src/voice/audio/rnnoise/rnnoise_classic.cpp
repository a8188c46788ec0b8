// RNNoise 0.1 (classic model), emscripten build from @sapphi-red/web-noise-suppressor 0.4.1.
#include "rnnoise_classic_wasm.h"
#include "rnnoise_adapter.h"

LUMETRA_RNNOISE_ADAPTER(rnnoise_classic, rnnoiseClassicBuild, "classic", "RNNoise 0.1 (classic model)",
                        "@sapphi-red/web-noise-suppressor 0.4.1")
