#pragma once
// Small signal helpers for the audio tests.
#include "audio_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace lumetra::testing {

// Frequency from the rate of upward zero crossings (a clean tone is assumed).
inline double zeroCrossingHz(const int16_t *x, size_t n)
{
    size_t crossings = 0, first = 0, last = 0;
    for (size_t i = 1; i < n; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * kSampleRate / double(last - first);
}

inline double rmsDb16(const int16_t *x, size_t n)
{
    double s = 0;
    for (size_t i = 0; i < n; ++i)
        s += double(x[i]) * x[i];
    return 20.0 * std::log10(std::max(std::sqrt(s / double(std::max<size_t>(n, 1))) / 32768.0, 1e-12));
}

inline std::vector<int16_t> sineInt16(size_t n, double freq, double rmsDb)
{
    std::vector<int16_t> out(n);
    const double amp = dbToLinear(rmsDb) * std::sqrt(2.0) * 32768.0;
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::lrint(amp * std::sin(2.0 * M_PI * freq * double(i) / kSampleRate)));
    return out;
}

} // namespace lumetra::testing
