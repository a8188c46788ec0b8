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

namespace lumetra::testing {

// The strongest frequency between lo and hi Hz (a coarse scan, then a fine one), by the
// Goertzel power at each candidate: unlike zero crossings, a gap in the signal does not
// move it.
inline double dominantHz(const int16_t *x, size_t n, double lo = 50.0, double hi = 4000.0)
{
    const auto power = [&](double f) {
        const double w = 2.0 * M_PI * f / kSampleRate, c = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 5.0) {
        const double p = power(f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    const double centre = best;
    for (double f = centre - 5.0; f <= centre + 5.0; f += 0.25) {
        const double p = power(f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// Level of the sounding part: the power over 10 ms windows louder than -60 dBFS, with the
// share of such windows in *sounding.
inline double soundingRmsDb(const int16_t *x, size_t n, double *sounding = nullptr)
{
    double power = 0;
    size_t loud = 0, windows = 0;
    for (size_t at = 0; at + kFrameSamples <= n; at += kFrameSamples, ++windows) {
        const double db = rmsDb16(x + at, kFrameSamples);
        if (db > -60.0) {
            power += std::pow(10.0, db / 10.0);
            ++loud;
        }
    }
    if (sounding)
        *sounding = windows ? double(loud) / double(windows) : 0.0;
    return loud ? 10.0 * std::log10(power / double(loud)) : -240.0;
}

} // namespace lumetra::testing
