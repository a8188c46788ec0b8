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

// Builds the fixture in dir (espeak-ng and sox must be installed). speechOverNoiseDb is the
// speech level over the noise level (RMS over the speech stretches vs. the whole noise).
// false with *error on failure.
bool makeSpeechFixture(const QString &dir, double speechOverNoiseDb, SpeechFixture &out, QString *error);

double rmsOf(const std::vector<float> &x, size_t begin, size_t end);
double toDb(double linear);

} // namespace lumetra::testing
