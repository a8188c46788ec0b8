/*
 * Reads and writes WAV files through Qt file classes, using little-endian byte helpers. readWav
 * loads the whole file, walks its RIFF chunks for the format and the data, and converts 16-bit PCM
 * or 32-bit float samples into interleaved floats. writeWav builds a 44-byte header and 16-bit
 * samples in memory, then saves them in one step.
 */
#include "wav_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lumetra {

namespace {

// Each byte is widened through uint8_t so a negative char cannot sign-extend into the upper bits.
uint32_t le32(const char *p)
{
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
uint16_t le16(const char *p)
{
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}
void put32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}
void put16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool readWav(const QString &path, WavData &out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(error, f.errorString());
    const QByteArray all = f.readAll();
    const char *d = all.constData();
    const qsizetype n = all.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return fail(error, QStringLiteral("not a WAV file"));
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const char *data = nullptr;
    uint32_t dataSize = 0;
    // Chunks follow the 12-byte RIFF header, each as a 4-byte id and a 4-byte size. An odd size is
    // followed by one pad byte, which the step past the chunk includes.
    for (qsizetype at = 12; at + 8 <= n;) {
        const uint32_t size = le32(d + at + 4);
        const char *body = d + at + 8;
        const qsizetype avail = n - (at + 8);
        // A fmt chunk shorter than 16 bytes, or cut off by the end of the file, is skipped.
        if (std::memcmp(d + at, "fmt ", 4) == 0 && size >= 16 && avail >= 16) {
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && size >= 26 && avail >= 26)
                format = le16(body + 24); // WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
        } else if (std::memcmp(d + at, "data", 4) == 0) {
            data = body;
            // A data chunk claiming more than the file holds is cut to the bytes present. The walk
            // stops here, so a fmt chunk placed after the data is never read; without an earlier
            // one, channels stays 0 and the file is rejected.
            dataSize = uint32_t(std::min<qsizetype>(size, avail));
            break;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    if (!data || channels <= 0 || channels > 8 || rate == 0)
        return fail(error, QStringLiteral("WAV file without format or data"));
    out.sampleRate = int(rate);
    out.channels = channels;
    out.samples.clear();
    if (format == 1 && bits == 16) {
        // Counts round down to whole frames: 1003 bytes of stereo 16-bit give 501 samples, 250
        // frames, so 500 samples.
        const size_t count = dataSize / 2 / size_t(channels) * size_t(channels);
        out.samples.resize(count);
        for (size_t i = 0; i < count; ++i)
            out.samples[i] = float(int16_t(le16(data + 2 * i))) / 32768.0f;
    } else if (format == 3 && bits == 32) {
        const size_t count = dataSize / 4 / size_t(channels) * size_t(channels);
        out.samples.resize(count);
        // Floats are copied byte for byte, so they are read in host byte order.
        std::memcpy(out.samples.data(), data, count * 4);
    } else {
        return fail(error, QStringLiteral("unsupported WAV sample format (16-bit PCM or 32-bit float only)"));
    }
    return true;
}

bool writeWav(const QString &path, const WavData &w, QString *error)
{
    QByteArray b;
    const uint32_t dataBytes = uint32_t(w.samples.size() * 2);
    b.append("RIFF", 4);
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ", 8);
    put32(b, 16);
    put16(b, 1);
    put16(b, uint16_t(w.channels));
    put32(b, uint32_t(w.sampleRate));
    // Byte rate and block align for 16-bit samples: 48000 Hz stereo gives 192000 and 4.
    put32(b, uint32_t(w.sampleRate * w.channels * 2));
    put16(b, uint16_t(w.channels * 2));
    put16(b, 16);
    b.append("data", 4);
    put32(b, dataBytes);
    b.reserve(b.size() + qsizetype(dataBytes));
    for (float s : w.samples) {
        // Clamping before scaling keeps the result in range: 1.0 gives 32767 and -1.0 gives
        // -32767.
        const long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
        put16(b, uint16_t(int16_t(v)));
    }
    // QSaveFile replaces the target only on commit(), so a failed write leaves any existing file
    // as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size() || !f.commit())
        return fail(error, f.errorString());
    return true;
}

} // namespace lumetra
