/*
 * Creates a module instance with up to eight RNNoise states, each with its input and output
 * buffers in module memory, and denoises frames by copying them in and out of that memory.
 */
#include "rnnoise_build.h"

#include "../audio_runtime.h"

#include <cstring>

namespace lumetra {

std::unique_ptr<RnnoiseInstance> RnnoiseInstance::create(const RnnoiseBuild &build, int states)
{
    // Needs the audio runtime, and states must be between 1 and kMaxStates (8).
    if (!audioRuntimeReady() || states < 1 || states > kMaxStates)
        return nullptr;
    std::unique_ptr<RnnoiseInstance> r(new RnnoiseInstance);
    r->m_build = &build;
    r->m_instance = build.instantiate();
    // An instance that failed to build leaves m_instance null, so the destructor does nothing.
    if (!r->m_instance)
        return nullptr;
    r->m_frameSize = int(build.frameSize(r->m_instance));
    if (r->m_frameSize <= 0 || r->m_frameSize > 4096)
        return nullptr;
    const uint32_t bytes = uint32_t(r->m_frameSize) * sizeof(float);
    for (int i = 0; i < states; ++i) {
        const uint32_t st = build.create(r->m_instance);
        const uint32_t in = st ? build.alloc(r->m_instance, bytes) : 0;
        const uint32_t out = in ? build.alloc(r->m_instance, bytes) : 0;
        // Parts of the failed state are freed here. Earlier states are covered by m_count, which
        // counts only complete states.
        if (!st || !in || !out) {
            if (in)
                build.free(r->m_instance, in);
            if (st)
                build.destroy(r->m_instance, st);
            return nullptr; // the destructor frees the states made so far
        }
        r->m_state[i] = st;
        r->m_in[i] = in;
        r->m_out[i] = out;
        r->m_count = i + 1;
    }
    return r;
}

RnnoiseInstance::~RnnoiseInstance()
{
    if (!m_instance)
        return;
    // Frees each state's buffers and then the state, before releasing the whole module.
    for (int i = 0; i < m_count; ++i) {
        m_build->free(m_instance, m_out[i]);
        m_build->free(m_instance, m_in[i]);
        m_build->destroy(m_instance, m_state[i]);
    }
    m_build->release(m_instance);
}

float RnnoiseInstance::process(int i, float *frame)
{
    uint64_t size = 0;
    uint8_t *mem = m_build->memory(m_instance, &size);
    const size_t bytes = size_t(m_frameSize) * sizeof(float);
    std::memcpy(mem + m_in[i], frame, bytes);
    const float vad = m_build->processFrame(m_instance, m_state[i], m_out[i], m_in[i]);
    mem = m_build->memory(m_instance, &size); // the memory may have moved if it grew
    std::memcpy(frame, mem + m_out[i], bytes);
    return vad;
}

} // namespace lumetra
