/*
 * Builds the speech-in-noise fixture by running espeak-ng and sox, reading their WAV output,
 * placing two utterances in a silent track with two-second lead, gap and tail, and adding sox fan
 * noise plus seeded key clicks scaled to the requested levels. runChainOver then pushes a signal
 * through a microphone chain block by block, and measureSuppression compares its output with the
 * fixture over the speechParts and noiseOnly stretches that makeSpeechFixture filled in. rmsOf and
 * toDb serve both the level scaling and the measurement.
 */
#include "speech_fixture.h"

#include "wav_file.h"

#include <QDir>
#include <QProcess>

#include <cstring>

#include <cmath>
#include <random>

namespace lumetra::testing {

namespace {

// Waits up to 60 s; a timeout, an abnormal end or a non-zero exit all fail, with the program name,
// Qt's error string and stderr written to *error when error is given.
bool run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + QLatin1String(": ") + p.errorString() + QLatin1Char(' ') +
                     QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

// Speaks the text to name-22k.wav, has sox turn it into 48 kHz mono 16-bit name.wav, reads that
// back and trims the quiet ends; false if any step fails or nothing louder than 0.01 remains.
bool speak(const QString &dir, const QString &name, const QString &text, std::vector<float> &out, QString *error)
{
    const QString raw = dir + QLatin1Char('/') + name + QLatin1String("-22k.wav");
    const QString wav = dir + QLatin1Char('/') + name + QLatin1String(".wav");
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en"), QStringLiteral("-s"),
                                           QStringLiteral("150"), QStringLiteral("-w"), raw, text},
             error))
        return false;
    if (!run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav},
             error))
        return false;
    WavData w;
    if (!readWav(wav, w, error))
        return false;
    out = std::move(w.samples);
    // Trim leading and trailing silence so the stretch holds speech from end to end.
    size_t b = 0, e = out.size();
    // Magnitudes under 0.01 count as silence; e never passes b, so an all-quiet file leaves an
    // empty vector.
    while (b < e && std::fabs(out[b]) < 0.01f)
        ++b;
    while (e > b && std::fabs(out[e - 1]) < 0.01f)
        --e;
    out = std::vector<float>(out.begin() + long(b), out.begin() + long(e));
    return !out.empty();
}

} // namespace

// end is clamped to the vector's size; an empty or reversed range gives 0 instead of dividing by
// zero.
double rmsOf(const std::vector<float> &x, size_t begin, size_t end)
{
    double s = 0;
    end = std::min(end, x.size());
    if (end <= begin)
        return 0;
    for (size_t i = begin; i < end; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(end - begin));
}

double toDb(double linear)
{
    // The 1e-12 floor makes silence read -240 dB rather than -infinity; 0.1 gives -20 dB.
    return 20.0 * std::log10(std::max(linear, 1e-12));
}

bool makeSpeechFixture(const QString &dir, double speechOverNoiseDb, double speechDb, SpeechFixture &out,
                       QString *error)
{
    std::vector<float> a, b;
    if (!speak(dir, QStringLiteral("a"), QStringLiteral("The quick brown fox jumps over the lazy dog."), a, error) ||
        !speak(dir, QStringLiteral("b"), QStringLiteral("Noise must disappear while the speech stays clear."), b,
               error))
        return false;

    const size_t sr = 48000;
    // For example, 3 s and 3.5 s utterances give total = 96000 + 144000 + 96000 + 168000 + 96000 =
    // 600000 samples.
    const size_t lead = sr * 2, gap = sr * 2, tail = sr * 2;
    const size_t total = lead + a.size() + gap + b.size() + tail;
    // The extra 0.1 s keeps the sox output at least total samples long despite rounding; the size
    // check after reading still guards it.
    const double seconds = double(total) / sr + 0.1;

    const QString fan = dir + QLatin1String("/fan.wav");
    // A fan: brown and pink noise mixed, rolled off above 1.8 kHz and under 60 Hz, with a
    // slow wobble like a spinning blade.
    if (!run(QStringLiteral("sox"),
             {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
              QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), fan, QStringLiteral("synth"),
              QString::number(seconds), QStringLiteral("brownnoise"), QStringLiteral("synth"),
              QString::number(seconds), QStringLiteral("pinknoise"), QStringLiteral("mix"),
              QStringLiteral("lowpass"), QStringLiteral("1800"), QStringLiteral("highpass"), QStringLiteral("60"),
              QStringLiteral("tremolo"), QStringLiteral("3"), QStringLiteral("20"), QStringLiteral("norm"),
              QStringLiteral("-20")},
             error))
        return false;
    WavData fw;
    if (!readWav(fan, fw, error))
        return false;
    if (fw.samples.size() < total) {
        if (error)
            *error = QStringLiteral("fan noise too short");
        return false;
    }

    out.speech.assign(total, 0.0f);
    std::copy(a.begin(), a.end(), out.speech.begin() + long(lead));
    const size_t bAt = lead + a.size() + gap;
    std::copy(b.begin(), b.end(), out.speech.begin() + long(bAt));
    out.speechParts = {{lead, lead + a.size()}, {bAt, bAt + b.size()}};
    // Noise-only stretches, leaving the first half second for the denoiser to settle and
    // a quarter second around each utterance.
    out.noiseOnly = {{sr / 2, lead - sr / 4}, {lead + a.size() + sr / 4, bAt - sr / 4},
                     {bAt + b.size() + sr / 4, total - sr / 10}};

    // Key clicks: short decaying bursts, two to three a second, all the way through.
    std::vector<float> noise(fw.samples.begin(), fw.samples.begin() + long(total));
    // A fixed seed keeps the click timing and shape the same on every run.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::uniform_int_distribution<int> spacing(int(sr * 3 / 10), int(sr / 2));
    // Clicks start at a third of a second and are spaced 14400 to 24000 samples apart; each writes
    // 192 samples decaying with a 38.4-sample time constant, inside the 480 samples the loop
    // condition leaves free.
    for (size_t at = sr / 3; at + sr / 100 < total; at += size_t(spacing(rng))) {
        const float amp = 0.25f;
        for (size_t i = 0; i < sr * 4 / 1000; ++i)
            noise[at + i] += amp * uni(rng) * std::exp(-float(i) / (sr * 0.8f / 1000.0f));
    }

    // Bring the speech to its level and the noise to speechOverNoiseDb under it.
    double speechPower = 0;
    size_t speechSamples = 0;
    // Power is weighted by each part's length, so the silent lead, gap and tail do not pull the
    // speech level down.
    for (auto [s, e] : out.speechParts) {
        const double r = rmsOf(out.speech, s, e);
        speechPower += r * r * double(e - s);
        speechSamples += e - s;
    }
    const double speechRms = std::sqrt(speechPower / double(speechSamples));
    const double noiseRms = rmsOf(noise, 0, noise.size());
    // ks brings the speech RMS over its parts to speechDb; speech at 0.1 RMS with a -30 dB target
    // gives ks = 0.0316 / 0.1 = 0.316.
    const double ks = std::pow(10.0, speechDb / 20.0) / speechRms;
    for (float &v : out.speech)
        v = float(v * ks);
    // k puts the whole-track noise RMS speechOverNoiseDb under the scaled speech; speech at 0.0316
    // and 10 dB give a noise RMS of 0.01.
    const double k = speechRms * ks / noiseRms / std::pow(10.0, speechOverNoiseDb / 20.0);
    for (float &v : noise)
        v = float(v * k);
    out.noise = std::move(noise);
    out.mix.resize(total);
    for (size_t i = 0; i < total; ++i)
        out.mix[i] = out.speech[i] + out.noise[i];
    return true;
}

} // namespace lumetra::testing

namespace lumetra::testing {

std::vector<float> runChainOver(const std::vector<float> &in, const MicrophoneSettings &settings,
                                const RnnoiseBuild &build)
{
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return settings; },
                             [&build](int channels) { return RnnoiseDenoiser::create(channels, build); });
    chain.init(slot);
    std::vector<float> out(in.size(), 0.0f);
    RenderBlock bi, bo;
    bi.channels = 1;
    // Only whole kRenderFrames blocks are processed, so a trailing partial block stays zero in
    // out.
    for (size_t at = 0; at + kRenderFrames <= in.size(); at += kRenderFrames) {
        std::memcpy(bi.data[0], in.data() + at, sizeof bi.data[0]);
        slot.process(bi, bo);
        std::memcpy(out.data() + at, bo.data[0], sizeof bo.data[0]);
    }
    chain.destroy();
    // The denoiser's fixed delay is removed only in Strong mode; the resize then pads the end with
    // zeros so the output is as long as the input.
    if (settings.noiseMode == NoiseMode::Strong)
        out.erase(out.begin(), out.begin() + RnnoiseDenoiser::kDelay);
    out.resize(in.size(), 0.0f);
    return out;
}

Suppression measureSuppression(const SpeechFixture &f, const std::vector<float> &out)
{
    Suppression s;
    // The large start value lets the first stretch's drop become the minimum; with no noise-only
    // stretches it stays 1e9.
    s.noiseDropDb = 1e9;
    for (auto [b, e] : f.noiseOnly) {
        s.stretchDropDb.push_back(toDb(rmsOf(f.mix, b, e)) - toDb(rmsOf(out, b, e)));
        s.noiseDropDb = std::min(s.noiseDropDb, s.stretchDropDb.back());
    }
    for (auto [b, e] : f.speechParts) {
        const double change = toDb(rmsOf(out, b, e)) - toDb(rmsOf(f.speech, b, e));
        // Keeps the signed change of largest magnitude, so a -4 dB loss wins over a +2 dB rise.
        if (std::fabs(change) > std::fabs(s.speechChangeDb))
            s.speechChangeDb = change;
    }
    return s;
}

} // namespace lumetra::testing
