#pragma once
// A gain whose factor moves exponentially towards its target, sample by sample, so a
// change never clicks. The target crosses threads as an atomic.
#include "audio_block.h"

#include <atomic>
#include <cmath>

namespace lumetra {

class GainStage
{
public:
    explicit GainStage(float factor = 1.0f, double timeConstantS = 0.02, double sampleRate = kSampleRate)
        : m_target(factor), m_current(factor),
          m_coeff(float(1.0 - std::exp(-1.0 / (timeConstantS * sampleRate))))
    {
    }

    // Any thread: the factor starts moving towards f with the next sample.
    void setTarget(float f) { m_target.store(f, std::memory_order_relaxed); }
    float target() const { return m_target.load(std::memory_order_relaxed); }
    float current() const { return m_current; }
    // Audio thread: take the target at once (before any sound has gone through).
    void snap() { m_current = target(); }

    // Audio thread: applies the gain to samples in place.
    void apply(float *samples, int n)
    {
        const float t = target();
        float g = m_current;
        if (g == t) {
            for (int i = 0; i < n; ++i)
                samples[i] *= g;
            return;
        }
        for (int i = 0; i < n; ++i) {
            g += (t - g) * m_coeff;
            samples[i] *= g;
        }
        if (std::fabs(t - g) < 1e-6f)
            g = t;
        m_current = g;
    }

    // Audio thread: the same ramp applied to every channel of a block.
    void apply(RenderBlock &b)
    {
        const float start = m_current;
        for (int c = 0; c < b.channels && c < RenderBlock::kMaxChannels; ++c) {
            m_current = start;
            apply(b.data[c], kRenderFrames);
        }
        if (b.channels <= 0)
            apply(b.data[0], kRenderFrames);
    }

private:
    std::atomic<float> m_target;
    float m_current;
    float m_coeff;
};

} // namespace lumetra
