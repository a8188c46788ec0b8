#pragma once
// Small signal helpers for the audio tests.
#include "audio_block.h"

#include <cmath>
#include <vector>

namespace lumetra::testing {

// A sine of the given RMS level (dBFS), continuous across calls through phase.
inline void fillSine(float *out, int n, double freq, double rmsDb, double &phase)
{
    const double amp = dbToLinear(rmsDb) * std::sqrt(2.0);
    const double step = 2.0 * M_PI * freq / kSampleRate;
    for (int i = 0; i < n; ++i) {
        out[i] = float(amp * std::sin(phase));
        phase += step;
    }
    phase = std::fmod(phase, 2.0 * M_PI);
}

inline double blockRms(const float *x, int n = kRenderFrames)
{
    double s = 0;
    for (int i = 0; i < n; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / n);
}

inline bool allZero(const float *x, int n)
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

} // namespace lumetra::testing
