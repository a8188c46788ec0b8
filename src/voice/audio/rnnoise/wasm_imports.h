#pragma once
// The host side of the translated RNNoise modules: the few imports an emscripten build
// asks for (heap growth, memcpy, assertion failure, stdio writes). Each module instance
// gets one of these records; it points at that instance's linear memory.
#include "wasm-rt.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Z_env_instance_t {
    wasm_rt_memory_t *memory;
};

struct Z_wasi_snapshot_preview1_instance_t {
    wasm_rt_memory_t *memory;
};

// Called by the runtime for any trap (out-of-bounds access, unreachable, a failed
// assertion inside RNNoise): there is no recovery point, so it reports and aborts.
void lumetra_wasm_trap(wasm_rt_trap_t code);

// A module instance's linear memory, reserved (with its guard region) or about to be
// freed: a memory fault there is RNNoise's; any other fault goes to the handler that was
// installed before ours.
void lumetra_wasm_memory_reserved(const void *base);
void lumetra_wasm_memory_released(const void *base);

#ifdef __cplusplus
}
#endif
