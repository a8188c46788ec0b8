// lumetra-chain IN.wav OUT.wav [--mode off|standard|strong] [--strength N] [--gain N] [--model classic|v2]
// Runs a 48 kHz WAV file (mono or stereo) through the microphone chain with the given
// settings and writes the result as 16-bit PCM. For tuning and the benchmark's fixtures.
#include "audio_runtime.h"
#include "microphone_pipeline.h"
#include "rnnoise/rnnoise_builds.h"
#include "wav_file.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace lumetra;

// Command-line tool that reads a 48 kHz WAV file and turns its options into MicrophoneSettings and
// a choice of RNNoise build. It runs the audio through a MicrophonePipeline one render block at a
// time and writes the result as a 16-bit WAV file. usage() prints the syntax and returns 2, the
// exit status for any bad argument. Read, format, start-up and write errors return 1.
static int usage()
{
    std::fprintf(stderr, "usage: lumetra-chain IN.wav OUT.wav [--mode off|standard|strong] [--strength N] "
                         "[--gain N] [--model classic|v2]\n");
    return 2;
}

int main(int argc, char **argv)
{
    // The audio runtime is initialised before any RNNoise denoiser is created.
    initAudioRuntime();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QStringList files;
    MicrophoneSettings settings;
    const RnnoiseBuild *build = &defaultRnnoiseBuild();
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option given last without a value skips its branch and reaches the "--" case, so it
        // ends in usage().
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--mode") && hasValue) {
            const QString m = args[++i];
            if (m != QLatin1String("off") && m != QLatin1String("standard") && m != QLatin1String("strong"))
                return usage();
            settings.noiseMode = noiseModeFromString(m);
        } else if (a == QLatin1String("--strength") && hasValue) {
            settings.noiseStrength = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--gain") && hasValue) {
            settings.gain = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--model") && hasValue) {
            const QString m = args[++i];
            if (m == QLatin1String("classic"))
                build = &rnnoiseClassicBuild();
            else if (m == QLatin1String("v2"))
                build = &rnnoiseV2Build();
            else
                return usage();
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            files << a;
        }
        if (!ok)
            return usage();
    }
    // Options may appear anywhere, but exactly two plain arguments must remain: input, then
    // output.
    if (files.size() != 2)
        return usage();

    WavData in;
    QString error;
    if (!readWav(files[0], in, &error)) {
        std::fprintf(stderr, "lumetra-chain: %s: %s\n", qPrintable(files[0]), qPrintable(error));
        return 1;
    }
    // Only the rate and the upper channel bound are checked here; readWav already refuses zero
    // channels.
    if (in.sampleRate != kSampleRate || in.channels > RenderBlock::kMaxChannels) {
        std::fprintf(stderr, "lumetra-chain: %s: need 48000 Hz mono or stereo (got %d Hz, %d channels)\n",
                     qPrintable(files[0]), in.sampleRate, in.channels);
        return 1;
    }

    AudioChainSlot slot;
    // The settings lambda captures by reference, so the chain sees the parsed values. The factory
    // builds a denoiser from the chosen build for whatever channel count it is given.
    MicrophonePipeline chain([&] { return settings; },
                             [build](int channels) { return RnnoiseDenoiser::create(channels, *build); });
    chain.init(slot);
    // A missing denoiser is fatal here only in strong mode.
    if (settings.noiseMode == NoiseMode::Strong && !chain.hasDenoiser()) {
        std::fprintf(stderr, "lumetra-chain: RNNoise could not start\n");
        return 1;
    }

    WavData out;
    out.sampleRate = in.sampleRate;
    out.channels = in.channels;
    out.samples.assign(in.samples.size(), 0.0f);
    RenderBlock bin, bout;
    const size_t frames = in.frames();
    const int ch = in.channels;
    for (size_t at = 0; at < frames; at += kRenderFrames) {
        bin.channels = ch;
        bin.silence();
        // The last block may be short: bin is silenced first, and only its n frames are filled and
        // copied back, so the output keeps the input's length. Example: 1000 frames give seven
        // full blocks and one of 104.
        const size_t n = std::min<size_t>(kRenderFrames, frames - at);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c)
                bin.data[c][i] = in.samples[(at + i) * size_t(ch) + size_t(c)];
        slot.process(bin, bout);
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < ch; ++c)
                out.samples[(at + i) * size_t(ch) + size_t(c)] = bout.data[c][i];
    }
    // The chain is torn down before the output file is written.
    chain.destroy();
    if (!writeWav(files[1], out, &error)) {
        std::fprintf(stderr, "lumetra-chain: %s: %s\n", qPrintable(files[1]), qPrintable(error));
        return 1;
    }
    return 0;
}
