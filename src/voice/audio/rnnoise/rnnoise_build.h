#pragma once
// One translated RNNoise build: the exports of an emscripten RNNoise module, reached
// through plain function pointers so the program can carry one build and the benchmark
// several.
#include <cstdint>
#include <memory>

namespace lumetra {

struct RnnoiseBuild {
    const char *id;       // "classic" or "v2"
    const char *model;    // human-readable model name
    const char *package;  // npm package and version it was translated from
    void *(*instantiate)();           // a new module instance, nullptr on failure
    void (*release)(void *instance);
    uint32_t (*frameSize)(void *instance);
    uint32_t (*create)(void *instance);                     // rnnoise_create(built-in model)
    void (*destroy)(void *instance, uint32_t state);
    uint32_t (*alloc)(void *instance, uint32_t bytes);      // the module's malloc
    void (*free)(void *instance, uint32_t ptr);
    float (*processFrame)(void *instance, uint32_t state, uint32_t out, uint32_t in);
    uint8_t *(*memory)(void *instance, uint64_t *size);
};

// The build the program ships.
const RnnoiseBuild &defaultRnnoiseBuild();

// One module instance with a number of RNNoise states, each with its own two 480-sample
// buffers inside the module's memory, all allocated at creation. Create and destroy it
// off the audio thread; use it from one thread at a time.
class RnnoiseInstance
{
public:
    // nullptr when the runtime is not initialised, the module cannot be instantiated,
    // or a state or buffer cannot be allocated.
    static std::unique_ptr<RnnoiseInstance> create(const RnnoiseBuild &build, int states);
    ~RnnoiseInstance();
    RnnoiseInstance(const RnnoiseInstance &) = delete;
    RnnoiseInstance &operator=(const RnnoiseInstance &) = delete;

    int frameSize() const { return m_frameSize; }
    int states() const { return m_count; }
    const RnnoiseBuild &build() const { return *m_build; }

    // Denoises one frame of frameSize() samples (16-bit scale) in place with state i.
    // Returns RNNoise's voice probability.
    float process(int i, float *frame);

private:
    RnnoiseInstance() = default;
    static constexpr int kMaxStates = 8;
    const RnnoiseBuild *m_build = nullptr;
    void *m_instance = nullptr;
    int m_frameSize = 0;
    int m_count = 0;
    uint32_t m_state[kMaxStates] = {};
    uint32_t m_in[kMaxStates] = {};
    uint32_t m_out[kMaxStates] = {};
};

} // namespace lumetra
