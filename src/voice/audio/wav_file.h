#pragma once
// Reading and writing WAV files (16-bit PCM or 32-bit float) for the tuning tool, the file
// backend and tests. Samples are floats in [-1, 1], interleaved.
#include <QString>

#include <vector>

namespace lumetra {

struct WavData
{
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// false with a message in *error when the file cannot be read or is no PCM16/float32 WAV.
bool readWav(const QString &path, WavData &out, QString *error = nullptr);
// Writes 16-bit PCM (samples clamped to [-1, 1]).
bool writeWav(const QString &path, const WavData &data, QString *error = nullptr);

} // namespace lumetra
