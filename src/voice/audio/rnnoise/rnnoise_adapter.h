/*
 * Expands into the glue for one translated RNNoise module: a holder that groups the module
 * instance with its env and wasi import instances, a function that builds a holder, and an
 * accessor that returns a static RnnoiseBuild. Each field of that RnnoiseBuild is a captureless
 * lambda that casts the opaque pointer back to the holder and calls the matching module export.
 * RnnoiseInstance then uses the module only through these pointers. The static build is made on
 * first call, and each instantiate call makes a separate module instance with its own memory.
 */
#pragma once
// Binds the exports of one wasm2c-translated RNNoise module (prefix Z_<module>) to an
// RnnoiseBuild. Used once per translated build.
#include "rnnoise_build.h"
#include "wasm_imports.h"

#include <mutex>
#include <new>

// Module initialisation runs once per process under call_once, and allocation failure returns
// nullptr. Both import instances point at the module's own linear memory. Extra arguments after
// PACKAGE are pasted directly after &h->env, so they must begin with a comma. The stack and
// constructors are set up before any export is used. The memory's data pointer is reported to
// lumetra_wasm_memory_reserved after instantiation and to lumetra_wasm_memory_released before the
// module is freed. create passes 0 as the model argument.
#define LUMETRA_RNNOISE_ADAPTER(MOD, FUNC, ID, MODEL, PACKAGE, ...)                                \
    namespace {                                                                                    \
    struct Holder_##MOD {                                                                          \
        Z_##MOD##_instance_t inst{};                                                               \
        Z_env_instance_t env{};                                                                    \
        Z_wasi_snapshot_preview1_instance_t wasi{};                                                \
    };                                                                                             \
    Holder_##MOD *h_##MOD(void *p) { return static_cast<Holder_##MOD *>(p); }                      \
    void *instantiate_##MOD()                                                                      \
    {                                                                                              \
        static std::once_flag once;                                                                \
        std::call_once(once, [] { Z_##MOD##_init_module(); });                                     \
        auto *h = new (std::nothrow) Holder_##MOD;                                                 \
        if (!h)                                                                                    \
            return nullptr;                                                                        \
        h->env.memory = &h->inst.w2c_memory;                                                       \
        h->wasi.memory = &h->inst.w2c_memory;                                                      \
        Z_##MOD##_instantiate(&h->inst, &h->env __VA_ARGS__);                                      \
        lumetra_wasm_memory_reserved(h->inst.w2c_memory.data);                                     \
        Z_##MOD##Z_emscripten_stack_init(&h->inst);                                                \
        Z_##MOD##Z___wasm_call_ctors(&h->inst);                                                    \
        return h;                                                                                  \
    }                                                                                              \
    }                                                                                              \
    namespace lumetra {                                                                            \
    const RnnoiseBuild &FUNC()                                                                     \
    {                                                                                              \
        static const RnnoiseBuild build{                                                           \
            ID, MODEL, PACKAGE, &instantiate_##MOD,                                                \
            [](void *p) {                                                                          \
                lumetra_wasm_memory_released(h_##MOD(p)->inst.w2c_memory.data);                    \
                Z_##MOD##_free(&h_##MOD(p)->inst);                                                 \
                delete h_##MOD(p);                                                                 \
            },                                                                                     \
            [](void *p) { return Z_##MOD##Z_rnnoise_get_frame_size(&h_##MOD(p)->inst); },          \
            [](void *p) { return Z_##MOD##Z_rnnoise_create(&h_##MOD(p)->inst, 0u); },              \
            [](void *p, uint32_t s) { Z_##MOD##Z_rnnoise_destroy(&h_##MOD(p)->inst, s); },         \
            [](void *p, uint32_t n) { return Z_##MOD##Z_malloc(&h_##MOD(p)->inst, n); },           \
            [](void *p, uint32_t a) { Z_##MOD##Z_free(&h_##MOD(p)->inst, a); },                    \
            [](void *p, uint32_t s, uint32_t o, uint32_t i) {                                      \
                return Z_##MOD##Z_rnnoise_process_frame(&h_##MOD(p)->inst, s, o, i);               \
            },                                                                                     \
            [](void *p, uint64_t *size) {                                                          \
                *size = h_##MOD(p)->inst.w2c_memory.size;                                          \
                return h_##MOD(p)->inst.w2c_memory.data;                                           \
            }};                                                                                    \
        return build;                                                                              \
    }                                                                                              \
    }
