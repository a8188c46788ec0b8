#pragma once
// A speech-in-noise fixture made on the spot: espeak-ng speech, sox fan-like noise (brown +
// pink, band-limited) and synthetic key clicks, at 48 kHz mono, with the stretches where
// only noise plays and where speech plays known exactly.
#include <QString>

#include <utility>
#include <vector>

namespace lumetra::testing {

struct SpeechFixture
{
    std::vector<float> speech; // the clean speech track
    std::vector<float> noise;  // fan noise plus clicks
    std::vector<float> mix;    // speech + noise
    std::vector<std::pair<size_t, size_t>> noiseOnly; // [begin, end) sample ranges
    std::vector<std::pair<size_t, size_t>> speechParts;
};

// Builds the fixture in dir (espeak-ng and sox must be installed). speechDb is the speech's
// RMS level over its stretches (dBFS), speechOverNoiseDb how far the noise (RMS over the
// whole track) lies under it. The noise is the same on every run. false with *error on
// failure.
// The speech level the tests and the benchmark use: a microphone at a normal distance.
inline constexpr double kFixtureSpeechDb = -30.0;

bool makeSpeechFixture(const QString &dir, double speechOverNoiseDb, double speechDb, SpeechFixture &out,
                       QString *error);

double rmsOf(const std::vector<float> &x, size_t begin, size_t end);
double toDb(double linear);

} // namespace lumetra::testing

#include "microphone_pipeline.h"

namespace lumetra {
struct RnnoiseBuild;
}

namespace lumetra::testing {

// Runs a mono signal through a microphone chain with the given settings and RNNoise build
// and returns the output with the denoiser's fixed delay taken out, so it lines up with
// the input.
std::vector<float> runChainOver(const std::vector<float> &in, const MicrophoneSettings &settings,
                                const RnnoiseBuild &build);

struct Suppression
{
    double noiseDropDb = 0;    // smallest level drop over the noise-only stretches
    double speechChangeDb = 0; // largest level change (output vs. clean speech) over the speech stretches
    std::vector<double> stretchDropDb; // the drop in each noise-only stretch
};
Suppression measureSuppression(const SpeechFixture &fixture, const std::vector<float> &out);

} // namespace lumetra::testing
