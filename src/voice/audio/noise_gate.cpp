/*
 * Passes or silences render blocks by their mean RMS level, using separate open and close levels
 * and a hold counted in blocks. Only the state and the hold counter change after construction.
 */
#include "noise_gate.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

// The hold is rounded up to whole blocks. With 10 ms blocks, 250 ms gives a hold of 25 blocks.
NoiseGate::NoiseGate(const NoiseGateOptions &o, double sampleRate)
    : m_openLevel(dbToLinear(o.openThresholdDb)),
      m_closeLevel(dbToLinear(o.closeThresholdDb.value_or(o.openThresholdDb))),
      m_holdBlocks(int(std::ceil(o.holdMs / (1000.0 / sampleRate * kRenderFrames)))),
      m_maxChannels(std::max(0, o.maxChannels))
{
}

double NoiseGate::thresholdForStrength(double strength)
{
    // Strength is clamped to 1..100, so 0 maps like 1 (-74.65 dB), and 40 gives -75 + 14 = -61 dB.
    return -75.0 + 35.0 * std::min(100.0, std::max(1.0, strength)) / 100.0;
}

NoiseGateOptions NoiseGate::chainOptions(double strength)
{
    NoiseGateOptions o;
    o.openThresholdDb = thresholdForStrength(strength);
    // Closing 6 dB lower gives hysteresis: at strength 40 the gate opens above -61 dB but starts
    // closing only below -67 dB.
    o.closeThresholdDb = o.openThresholdDb - 6.0;
    o.holdMs = 250.0;
    o.maxChannels = 1;
    return o;
}

bool NoiseGate::process(const RenderBlock &in, RenderBlock &out)
{
    out.silence();
    if (in.channels <= 0) {
        out.channels = 1;
        return false;
    }
    out.channels = in.channels;
    // Only the first n channels are measured and copied. Any further channels stay silent from the
    // silence() above.
    const int n = std::min({in.channels, m_maxChannels, RenderBlock::kMaxChannels});

    double level = 0.0;
    for (int c = 0; c < n; ++c) {
        double sum = 0.0;
        for (int i = 0; i < kRenderFrames; ++i)
            sum += double(in.data[c][i]) * in.data[c][i];
        level += std::sqrt(sum / kRenderFrames);
    }
    if (n > 0)
        level /= n;

    switch (m_state) {
    case State::Closed:
        if (level > m_openLevel)
            m_state = State::Open;
        break;
    case State::Open:
        if (level < m_closeLevel) {
            m_state = State::Closing;
            m_counter = 0;
        }
        break;
    // Blocks keep passing until the counter exceeds holdBlocks, which is holdBlocks + 1 further
    // quiet blocks. Any block above the close level reopens the gate without restarting from
    // Closed.
    case State::Closing:
        if (level > m_closeLevel)
            m_state = State::Open;
        else if (m_counter > m_holdBlocks)
            m_state = State::Closed;
        else
            ++m_counter;
        break;
    }

    // The state chosen for this block already decides whether this block passes.
    if (m_state != State::Closed) {
        for (int c = 0; c < n; ++c)
            std::memcpy(out.data[c], in.data[c], sizeof out.data[c]);
    }
    return true;
}

} // namespace lumetra
