#pragma once
// NoiseGate: silences the pauses between phrases. Runs per render block on the audio
// thread; everything it needs is set at creation.
#include "audio_block.h"

#include <optional>

namespace lumetra {

struct NoiseGateOptions
{
    double openThresholdDb = -61.0;
    std::optional<double> closeThresholdDb; // the open threshold when not given
    double holdMs = 250.0;
    int maxChannels = 1;
};

class NoiseGate
{
public:
    enum class State { Closed, Open, Closing };

    explicit NoiseGate(const NoiseGateOptions &options, double sampleRate = kSampleRate);

    // Gate threshold of a noise strength: -75 + 35 * clamp(s, 1, 100) / 100 dBFS.
    static double thresholdForStrength(double strength);
    // The microphone chain's gate for a strength: close 6 dB under open, hold 250 ms, 1 channel.
    static NoiseGateOptions chainOptions(double strength);

    // One render block. Returns false (and leaves the output silent) when the block has no
    // input or no channels: the gate then no longer needs to run.
    bool process(const RenderBlock &in, RenderBlock &out);

    State state() const { return m_state; }
    int holdBlocks() const { return m_holdBlocks; }
    double openLevel() const { return m_openLevel; }
    double closeLevel() const { return m_closeLevel; }

private:
    double m_openLevel;
    double m_closeLevel;
    int m_holdBlocks;
    int m_maxChannels;
    State m_state = State::Closed;
    int m_counter = 0;
};

} // namespace lumetra
