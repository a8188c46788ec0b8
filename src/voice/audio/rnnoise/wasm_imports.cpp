#include "wasm_imports.h"

#include "../audio_runtime.h"
#include "rnnoise_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What the runtime reserves for each linear memory (memory and guard region).
constexpr uintptr_t kReservation = 0x200000000ull;
constexpr int kMaxMemories = 64;
std::atomic<uintptr_t> g_memories[kMaxMemories];

} // namespace

bool lumetra::insideRnnoiseMemory(const void *address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const auto &slot : g_memories) {
        const uintptr_t base = slot.load(std::memory_order_acquire);
        if (base && at >= base && at - base < kReservation)
            return true;
    }
    return false;
}

extern "C" {

void lumetra_wasm_trap(wasm_rt_trap_t code)
{
    std::fprintf(stderr, "lumetra: RNNoise trap: %s\n", wasm_rt_strerror(code));
    std::abort();
}

void lumetra_wasm_memory_reserved(const void *base)
{
    const auto value = reinterpret_cast<uintptr_t>(base);
    for (auto &slot : g_memories) {
        uintptr_t empty = 0;
        if (slot.compare_exchange_strong(empty, value, std::memory_order_acq_rel))
            return;
    }
}

void lumetra_wasm_memory_released(const void *base)
{
    const auto value = reinterpret_cast<uintptr_t>(base);
    for (auto &slot : g_memories) {
        uintptr_t expected = value;
        if (slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
            return;
    }
}

// env.emscripten_resize_heap(requested bytes): grow the linear memory to at least that
// size; 1 on success, 0 when it cannot grow.
uint32_t Z_envZ_emscripten_resize_heap(struct Z_env_instance_t *env, uint32_t requested)
{
    wasm_rt_memory_t *mem = env->memory;
    const uint64_t pageSize = 65536;
    const uint64_t wantPages = (uint64_t(requested) + pageSize - 1) / pageSize;
    if (wantPages <= mem->pages)
        return 1;
    if (wantPages > mem->max_pages)
        return 0;
    return wasm_rt_grow_memory(mem, uint32_t(wantPages - mem->pages)) == uint32_t(-1) ? 0 : 1;
}

// env.emscripten_memcpy_big(dest, src, n): a plain copy inside the linear memory.
uint32_t Z_envZ_emscripten_memcpy_big(struct Z_env_instance_t *env, uint32_t dest, uint32_t src, uint32_t n)
{
    wasm_rt_memory_t *mem = env->memory;
    if (uint64_t(dest) + n > mem->size || uint64_t(src) + n > mem->size)
        wasm_rt_trap(WASM_RT_TRAP_OOB);
    std::memmove(mem->data + dest, mem->data + src, n);
    return dest;
}

// env.__assert_fail(cond, file, line, func): RNNoise's own assertion failed.
void Z_envZ___assert_fail(struct Z_env_instance_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
}

// wasi fd_write(fd, iovs, iovs_len, nwritten): only RNNoise's diagnostics come here; they
// are counted as written and dropped, so the audio thread never does I/O.
uint32_t Z_wasi_snapshot_preview1Z_fd_write(struct Z_wasi_snapshot_preview1_instance_t *wasi, uint32_t, uint32_t iovs,
                                        uint32_t iovsLen, uint32_t nwritten)
{
    wasm_rt_memory_t *mem = wasi->memory;
    uint64_t total = 0;
    for (uint32_t i = 0; i < iovsLen; ++i) {
        const uint64_t at = uint64_t(iovs) + uint64_t(i) * 8;
        if (at + 8 > mem->size)
            return 28; // EINVAL
        uint32_t len;
        std::memcpy(&len, mem->data + at + 4, 4);
        total += len;
    }
    if (uint64_t(nwritten) + 4 > mem->size)
        return 28;
    const uint32_t written = uint32_t(total);
    std::memcpy(mem->data + nwritten, &written, 4);
    return 0;
}

} // extern "C"

namespace lumetra {

namespace {
std::atomic<bool> g_runtimeReady{false};
} // namespace

void initAudioRuntime()
{
    if (g_runtimeReady.load())
        return;
    // The runtime is built without its own process-wide handler (see CMakeLists.txt).
    wasm_rt_init();
    installRnnoiseFaultHandler();
    g_runtimeReady.store(true);
}

bool audioRuntimeReady()
{
    return g_runtimeReady.load() && wasm_rt_is_initialized();
}

} // namespace lumetra
