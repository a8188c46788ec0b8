#pragma once
// The unit of audio processing: a render block of 128 frames per channel at 48 kHz, and
// the 10 ms frame (480 samples) in which audio is handed to and from the voice engine.
#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumetra {

inline constexpr int kSampleRate = 48000;
inline constexpr int kRenderFrames = 128;
inline constexpr int kFrameSamples = 480; // 10 ms at 48 kHz

struct RenderBlock
{
    static constexpr int kMaxChannels = 2;
    int channels = 0; // 0: no input at all
    float data[kMaxChannels][kRenderFrames] = {};

    void silence(int fromChannel = 0)
    {
        for (int c = fromChannel; c < kMaxChannels; ++c)
            std::memset(data[c], 0, sizeof data[c]);
    }
    void copyFrom(const RenderBlock &o)
    {
        channels = o.channels;
        std::memcpy(data, o.data, sizeof data);
    }
};

// Linear level of a dBFS value (full scale = 1.0).
inline double dbToLinear(double db)
{
    return std::pow(10.0, db / 20.0);
}

} // namespace lumetra
