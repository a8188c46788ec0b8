// RNNoise 0.2 model, emscripten build from @shiguredo/rnnoise-wasm 2025.1.5.
#include "rnnoise_v2_wasm.h"
#include "rnnoise_adapter.h"

LUMETRA_RNNOISE_ADAPTER(rnnoise_v2, rnnoiseV2Build, "v2", "RNNoise 0.2 model", "@shiguredo/rnnoise-wasm 2025.1.5",
                        , &h->wasi)
