// The microphone chain without RNNoise: the noise gate, the denoiser's framing with a
// stand-in frame processor, the gain, and the chain's graphs per mode.
#include "audio_test_main.h"
#include "microphone_pipeline.h"
#include "noise_gate.h"
#include "rnnoise_denoiser.h"
#include "signals.h"

#include <QTest>

#include <random>

using namespace lumetra;
using namespace lumetra::testing;

namespace {

constexpr double kToneHz = 750.0; // a whole number of periods per 128-frame block

// Passes frames through unchanged and keeps a copy of each frame it was given.
class RecordingProcessor final : public FrameProcessor
{
public:
    explicit RecordingProcessor(std::vector<std::vector<float>> *frames = nullptr, int size = kFrameSamples)
        : m_frames(frames), m_size(size)
    {
    }
    int frameSize() const override { return m_size; }
    void processFrame(float *frame) override
    {
        if (m_frames)
            m_frames->emplace_back(frame, frame + m_size);
    }

private:
    std::vector<std::vector<float>> *m_frames;
    int m_size;
};

std::unique_ptr<RnnoiseDenoiser> identityDenoiser(int channels)
{
    std::vector<std::unique_ptr<FrameProcessor>> p;
    for (int c = 0; c < channels; ++c)
        p.push_back(std::make_unique<RecordingProcessor>());
    return std::make_unique<RnnoiseDenoiser>(channels, std::move(p));
}

// Runs a tone at a level through the gate for a number of blocks; returns how many blocks
// passed (non-silent output equal to the input).
int runGate(NoiseGate &gate, double levelDb, int blocks, double &phase)
{
    RenderBlock in, out;
    in.channels = 1;
    int passed = 0;
    for (int b = 0; b < blocks; ++b) {
        fillSine(in.data[0], kRenderFrames, kToneHz, levelDb, phase);
        gate.process(in, out);
        if (!allZero(out.data[0], kRenderFrames)) {
            if (std::memcmp(out.data[0], in.data[0], sizeof in.data[0]) != 0)
                return -1; // an open gate must pass the samples unchanged
            ++passed;
        }
    }
    return passed;
}

struct ChainRun
{
    std::vector<float> in[2];
    std::vector<float> out[2];
};

// Feeds a two-channel (or mono) signal through a slot; channel 1 gets a different tone.
ChainRun runSlot(AudioChainSlot &slot, int channels, int blocks, double levelDb = -20.0)
{
    ChainRun r;
    RenderBlock in, out;
    in.channels = channels;
    double p0 = 0, p1 = 1;
    for (int b = 0; b < blocks; ++b) {
        fillSine(in.data[0], kRenderFrames, kToneHz, levelDb, p0);
        fillSine(in.data[1], kRenderFrames, 1500.0, levelDb, p1);
        slot.process(in, out);
        for (int c = 0; c < channels; ++c) {
            r.in[c].insert(r.in[c].end(), in.data[c], in.data[c] + kRenderFrames);
            r.out[c].insert(r.out[c].end(), out.data[c], out.data[c] + kRenderFrames);
        }
    }
    return r;
}

} // namespace

class ChainTest : public QObject
{
    Q_OBJECT

private slots:
    void gateThresholds_data();
    void gateThresholds();
    void gateOpensAndClosesWithHold();
    void gateSilencesChannelsPastItsMaximum();
    void gateWithoutInputStops();

    void denoiserDelaysByExactly512_data();
    void denoiserDelaysByExactly512();
    void denoiserFramesAreRingQuartersScaled();
    void denoiserWithoutProcessorIsSilent();
    void denoiserDestroyStopsIt();

    void chainGraphs_data();
    void chainGraphs();
    void strengthUpdateRewires();
    void restartTakesNewMode();
    void gainRampDoublesWithoutGap();
    void gainZeroSendsSilence();
    void destroyLeavesSlotEmpty();
};

void ChainTest::gateThresholds_data()
{
    QTest::addColumn<double>("strength");
    QTest::addColumn<double>("openDb");
    QTest::addColumn<double>("closeDb");
    QTest::newRow("5") << 5.0 << -73.25 << -79.25;
    QTest::newRow("40 (default)") << 40.0 << -61.0 << -67.0;
    QTest::newRow("100") << 100.0 << -40.0 << -46.0;
    QTest::newRow("0 counts as 1") << 0.0 << -74.65 << -80.65;
    QTest::newRow("above 100 counts as 100") << 130.0 << -40.0 << -46.0;
}

void ChainTest::gateThresholds()
{
    QFETCH(double, strength);
    QFETCH(double, openDb);
    QFETCH(double, closeDb);
    const NoiseGateOptions o = NoiseGate::chainOptions(strength);
    QCOMPARE(o.openThresholdDb, openDb);
    QVERIFY(o.closeThresholdDb.has_value());
    QCOMPARE(*o.closeThresholdDb, closeDb);
    QCOMPARE(o.holdMs, 250.0);
    QCOMPARE(o.maxChannels, 1);

    // Just under the open level it stays closed; just over it opens.
    double phase = 0;
    NoiseGate below(o);
    QCOMPARE(below.holdBlocks(), 94);
    QCOMPARE(runGate(below, openDb - 0.3, 50, phase), 0);
    QCOMPARE(below.state(), NoiseGate::State::Closed);
    NoiseGate above(o);
    QCOMPARE(runGate(above, openDb + 0.3, 5, phase), 5);
    QCOMPARE(above.state(), NoiseGate::State::Open);
    // Between close and open levels an open gate stays open (hysteresis).
    QCOMPARE(runGate(above, closeDb + 1.0, 200, phase), 200);
    QCOMPARE(above.state(), NoiseGate::State::Open);
}

void ChainTest::gateOpensAndClosesWithHold()
{
    NoiseGate gate(NoiseGate::chainOptions(40));
    double phase = 0;
    // -62 dBFS is under the open level of -61: closed, silent.
    QCOMPARE(runGate(gate, -62.0, 100, phase), 0);
    QCOMPARE(gate.state(), NoiseGate::State::Closed);
    // -60 dBFS opens it at the first block.
    QCOMPARE(runGate(gate, -60.0, 20, phase), 20);
    QCOMPARE(gate.state(), NoiseGate::State::Open);
    // A drop to -70 dBFS: that block and 95 more pass (256 ms), then silence.
    QCOMPARE(runGate(gate, -70.0, 300, phase), 96);
    QCOMPARE(96 * kRenderFrames * 1000 / kSampleRate, 256);
    QCOMPARE(gate.state(), NoiseGate::State::Closed);

    // A rise above the close level during the hold keeps it open.
    QCOMPARE(runGate(gate, -60.0, 1, phase), 1);
    QCOMPARE(runGate(gate, -70.0, 50, phase), 50);
    QCOMPARE(gate.state(), NoiseGate::State::Closing);
    QCOMPARE(runGate(gate, -66.0, 1, phase), 1);
    QCOMPARE(gate.state(), NoiseGate::State::Open);
    QCOMPARE(runGate(gate, -70.0, 300, phase), 96);
}

void ChainTest::gateSilencesChannelsPastItsMaximum()
{
    NoiseGateOptions o = NoiseGate::chainOptions(40);
    NoiseGate gate(o);
    RenderBlock in, out;
    in.channels = 2;
    double p0 = 0, p1 = 0;
    fillSine(in.data[0], kRenderFrames, kToneHz, -20, p0);
    fillSine(in.data[1], kRenderFrames, kToneHz, -20, p1);
    QVERIFY(gate.process(in, out));
    QCOMPARE(out.channels, 2);
    QVERIFY(std::memcmp(out.data[0], in.data[0], sizeof in.data[0]) == 0);
    QVERIFY(allZero(out.data[1], kRenderFrames));

    // The level is the mean of the channels' RMS over the first n channels only: a loud
    // second channel does not open a gate whose first channel is quiet.
    NoiseGate quiet(o);
    fillSine(in.data[0], kRenderFrames, kToneHz, -80, p0);
    quiet.process(in, out);
    QCOMPARE(quiet.state(), NoiseGate::State::Closed);

    o.maxChannels = 2;
    NoiseGate both(o);
    fillSine(in.data[0], kRenderFrames, kToneHz, -90, p0); // mean RMS still far above -61
    both.process(in, out);
    QCOMPARE(both.state(), NoiseGate::State::Open);
    QVERIFY(std::memcmp(out.data[1], in.data[1], sizeof in.data[1]) == 0);
}

void ChainTest::gateWithoutInputStops()
{
    NoiseGate gate(NoiseGate::chainOptions(40));
    RenderBlock in, out;
    in.channels = 0;
    QVERIFY(!gate.process(in, out));
    QVERIFY(allZero(out.data[0], kRenderFrames));
}

void ChainTest::denoiserDelaysByExactly512_data()
{
    QTest::addColumn<int>("maxChannels");
    QTest::addColumn<int>("inputChannels");
    QTest::newRow("mono") << 1 << 1;
    QTest::newRow("stereo into one channel") << 1 << 2;
    QTest::newRow("stereo into two channels") << 2 << 2;
    QTest::newRow("mono into two channels") << 2 << 1;
}

void ChainTest::denoiserDelaysByExactly512()
{
    QFETCH(int, maxChannels);
    QFETCH(int, inputChannels);
    auto d = identityDenoiser(maxChannels);
    QVERIFY(d->ready());
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(-0.9f, 0.9f);
    std::vector<float> in[2], out[2];
    RenderBlock bi, bo;
    bi.channels = inputChannels;
    for (int b = 0; b < 60; ++b) {
        for (int c = 0; c < 2; ++c)
            for (float &v : bi.data[c])
                v = uni(rng);
        QVERIFY(d->process(bi, bo));
        QCOMPARE(bo.channels, inputChannels);
        for (int c = 0; c < 2; ++c) {
            in[c].insert(in[c].end(), bi.data[c], bi.data[c] + kRenderFrames);
            out[c].insert(out[c].end(), bo.data[c], bo.data[c] + kRenderFrames);
        }
    }
    for (int c = 0; c < 2; ++c) {
        if (c >= std::min(maxChannels, inputChannels)) {
            QVERIFY2(allZero(out[c].data(), int(out[c].size())), "channels from n on are silent");
            continue;
        }
        QVERIFY(allZero(out[c].data(), RnnoiseDenoiser::kDelay));
        QVERIFY(std::fabs(out[c][RnnoiseDenoiser::kDelay]) > 0.0f);
        for (size_t i = RnnoiseDenoiser::kDelay; i < out[c].size(); ++i) {
            if (std::fabs(out[c][i] - in[c][i - RnnoiseDenoiser::kDelay]) > 1e-6f)
                QFAIL(qPrintable(QStringLiteral("channel %1 sample %2 is not the input 512 samples earlier").arg(c).arg(i)));
        }
    }
}

void ChainTest::denoiserFramesAreRingQuartersScaled()
{
    std::vector<std::vector<float>> frames;
    RnnoiseDenoiser d(1, [&] {
        std::vector<std::unique_ptr<FrameProcessor>> p;
        p.push_back(std::make_unique<RecordingProcessor>(&frames));
        return p;
    }());
    std::vector<float> in;
    RenderBlock bi, bo;
    bi.channels = 1;
    const int blocks = 45; // 5760 samples: three turns of the ring
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kRenderFrames; ++i)
            bi.data[0][i] = float((b * kRenderFrames + i) % 1000) / 1000.0f;
        d.process(bi, bo);
        in.insert(in.end(), bi.data[0], bi.data[0] + kRenderFrames);
    }
    // Frames are taken when W reaches 128, 512, 1024, 1536: the first is the untouched
    // last quarter of the ring (silence), then consecutive 480-sample frames of input,
    // each scaled to 16-bit range.
    QCOMPARE(int(frames.size()), 1 + (blocks * kRenderFrames - 128) / kFrameSamples);
    QVERIFY(allZero(frames[0].data(), kFrameSamples));
    for (size_t k = 1; k < frames.size(); ++k) {
        QCOMPARE(int(frames[k].size()), kFrameSamples);
        for (int i = 0; i < kFrameSamples; ++i) {
            const float want = in[(k - 1) * kFrameSamples + size_t(i)] * 32767.0f;
            if (std::fabs(frames[k][size_t(i)] - want) > 1e-3f)
                QFAIL(qPrintable(QStringLiteral("frame %1 sample %2: %3, want %4").arg(k).arg(i).arg(frames[k][size_t(i)]).arg(want)));
        }
    }
}

void ChainTest::denoiserWithoutProcessorIsSilent()
{
    // No RNNoise, or one whose frame size is not 480: silence, but it keeps running.
    std::vector<std::unique_ptr<FrameProcessor>> wrong;
    wrong.push_back(std::make_unique<RecordingProcessor>(nullptr, 512));
    for (auto *d : {new RnnoiseDenoiser(1, {}), new RnnoiseDenoiser(1, std::move(wrong))}) {
        std::unique_ptr<RnnoiseDenoiser> owner(d);
        QVERIFY(!d->ready());
        RenderBlock in, out;
        in.channels = 1;
        double phase = 0;
        for (int b = 0; b < 20; ++b) {
            fillSine(in.data[0], kRenderFrames, kToneHz, -10, phase);
            QVERIFY(d->process(in, out));
            QVERIFY(allZero(out.data[0], kRenderFrames));
        }
    }
}

void ChainTest::denoiserDestroyStopsIt()
{
    auto d = identityDenoiser(1);
    RenderBlock in, out;
    in.channels = 1;
    double phase = 0;
    for (int b = 0; b < 10; ++b) {
        fillSine(in.data[0], kRenderFrames, kToneHz, -10, phase);
        QVERIFY(d->process(in, out));
    }
    QVERIFY(!allZero(out.data[0], kRenderFrames));
    d->destroy();
    fillSine(in.data[0], kRenderFrames, kToneHz, -10, phase);
    QVERIFY(!d->process(in, out));
    QVERIFY(allZero(out.data[0], kRenderFrames));
}

void ChainTest::chainGraphs_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("strength");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("denoiser");
    QTest::addColumn<bool>("gate");
    QTest::addColumn<bool>("secondChannelPasses");
    QTest::newRow("off, stereo") << "off" << 40.0 << 2 << false << false << true;
    QTest::newRow("standard, stereo") << "standard" << 40.0 << 2 << false << false << true;
    QTest::newRow("strong, strength 0, stereo") << "strong" << 0.0 << 2 << true << false << false;
    QTest::newRow("strong, strength 40, stereo") << "strong" << 40.0 << 2 << true << true << false;
    QTest::newRow("strong, strength 100, mono") << "strong" << 100.0 << 1 << true << true << false;
}

void ChainTest::chainGraphs()
{
    QFETCH(QString, mode);
    QFETCH(double, strength);
    QFETCH(int, channels);
    QFETCH(bool, denoiser);
    QFETCH(bool, gate);
    QFETCH(bool, secondChannelPasses);

    MicrophoneSettings s{150.0, noiseModeFromString(mode), strength};
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return s; }, identityDenoiser);
    QCOMPARE(chain.name(), QStringLiteral("lumetra-microphone"));
    chain.init(slot);
    QVERIFY(chain.active());
    QCOMPARE(chain.mode(), s.noiseMode);
    QCOMPARE(chain.hasDenoiser(), denoiser);
    QCOMPARE(chain.hasGate(), gate);

    const ChainRun r = runSlot(slot, channels, 40, -20.0);
    const size_t delay = denoiser ? RnnoiseDenoiser::kDelay : 0;
    QVERIFY(allZero(r.out[0].data(), int(delay)));
    for (size_t i = delay; i < r.out[0].size(); ++i) {
        if (std::fabs(r.out[0][i] - 1.5f * r.in[0][i - delay]) > 1e-5f)
            QFAIL(qPrintable(QStringLiteral("channel 0 sample %1").arg(i)));
    }
    if (channels == 2) {
        if (secondChannelPasses) {
            for (size_t i = 0; i < r.out[1].size(); ++i)
                QVERIFY(std::fabs(r.out[1][i] - 1.5f * r.in[1][i]) <= 1e-5f);
        } else {
            QVERIFY(allZero(r.out[1].data(), int(r.out[1].size())));
        }
    }
}

void ChainTest::strengthUpdateRewires()
{
    MicrophoneSettings s{100.0, NoiseMode::Strong, 40.0};
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return s; }, identityDenoiser);
    chain.init(slot);
    // -70 dBFS is under the default gate: silence once past the denoiser's delay.
    ChainRun r = runSlot(slot, 1, 30, -70.0);
    QVERIFY(allZero(r.out[0].data(), int(r.out[0].size())));

    // Strength 0: RNNoise alone, the same signal passes. No restart: the delay line keeps
    // its content, so there is no new silent start.
    s.noiseStrength = 0;
    chain.strengthUpdate();
    QVERIFY(!chain.hasGate());
    QCOMPARE(chain.strength(), 0.0);
    QCOMPARE(chain.mode(), NoiseMode::Strong);
    r = runSlot(slot, 1, 10, -70.0);
    QVERIFY(blockRms(r.out[0].data() + 1024, kRenderFrames) > dbToLinear(-71));

    // Strength 100: -50 dBFS is under -40, the new gate starts closed and stays closed.
    s.noiseStrength = 100;
    chain.strengthUpdate();
    QVERIFY(chain.hasGate());
    r = runSlot(slot, 1, 30, -50.0);
    QVERIFY(allZero(r.out[0].data(), int(r.out[0].size())));
    r = runSlot(slot, 1, 10, -30.0);
    QVERIFY(blockRms(r.out[0].data() + 1152, kRenderFrames) > dbToLinear(-31));

    // In "standard" a strength change changes nothing audible: no gate appears.
    MicrophoneSettings t{100.0, NoiseMode::Standard, 40.0};
    AudioChainSlot slot2;
    MicrophonePipeline plain([&] { return t; }, identityDenoiser);
    plain.init(slot2);
    t.noiseStrength = 100;
    plain.strengthUpdate();
    QVERIFY(!plain.hasGate());
    QCOMPARE(plain.strength(), 100.0);
    r = runSlot(slot2, 1, 5, -70.0);
    QCOMPARE(r.out[0], r.in[0]);
}

void ChainTest::restartTakesNewMode()
{
    MicrophoneSettings s{100.0, NoiseMode::Off, 40.0};
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return s; }, identityDenoiser);
    QCOMPARE(chain.mode(), NoiseMode::Standard); // until the first build
    QCOMPARE(chain.strength(), 0.0);
    chain.init(slot);
    QCOMPARE(chain.mode(), NoiseMode::Off);
    runSlot(slot, 1, 10);

    s.noiseMode = NoiseMode::Strong;
    s.noiseStrength = 0;
    chain.restart(slot);
    QCOMPARE(chain.mode(), NoiseMode::Strong);
    QVERIFY(chain.hasDenoiser());
    const ChainRun r = runSlot(slot, 1, 20, -20.0);
    // The rebuilt chain starts with 512 silent samples, then the delayed input.
    QVERIFY(allZero(r.out[0].data(), RnnoiseDenoiser::kDelay));
    QCOMPARE(r.out[0][RnnoiseDenoiser::kDelay + 7], r.in[0][7]);
}

void ChainTest::gainRampDoublesWithoutGap()
{
    MicrophoneSettings s{100.0, NoiseMode::Off, 40.0};
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return s; }, identityDenoiser);
    chain.init(slot);
    const double base = blockRms(runSlot(slot, 1, 4, -20.0).out[0].data() + 3 * kRenderFrames);
    QVERIFY(std::fabs((20.0 * std::log10(base)) + 20.0) < 0.01);

    s.gain = 200;
    chain.levelUpdate();
    const int blocks = 75; // 0.2 s
    const ChainRun r = runSlot(slot, 1, blocks, -20.0);
    double previous = base;
    int reachedAt = -1;
    for (int b = 0; b < blocks; ++b) {
        const double rms = blockRms(r.out[0].data() + b * kRenderFrames);
        // No gap and no dip: every block at least as loud as the one before.
        QVERIFY2(rms >= previous * 0.999, qPrintable(QStringLiteral("block %1 dips").arg(b)));
        QVERIFY(rms <= 2.0 * base * 1.001);
        previous = rms;
        if (reachedAt < 0 && rms >= 2.0 * base * 0.99)
            reachedAt = b;
    }
    QVERIFY(reachedAt >= 0);
    const double seconds = double(reachedAt + 1) * kRenderFrames / kSampleRate;
    QVERIFY2(seconds <= 0.1, qPrintable(QString::number(seconds)));
    QVERIFY2(seconds >= 0.05, "the gain must ramp, not jump");
}

void ChainTest::gainZeroSendsSilence()
{
    for (NoiseMode mode : {NoiseMode::Off, NoiseMode::Strong}) {
        MicrophoneSettings s{0.0, mode, 0.0};
        AudioChainSlot slot;
        MicrophonePipeline chain([&] { return s; }, identityDenoiser);
        chain.init(slot);
        const ChainRun r = runSlot(slot, 1, 20, -6.0);
        QVERIFY(allZero(r.out[0].data(), int(r.out[0].size())));
    }
    // Turned down to 0 while running: silence after the ramp.
    MicrophoneSettings s{100.0, NoiseMode::Off, 0.0};
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return s; }, identityDenoiser);
    chain.init(slot);
    s.gain = 0;
    chain.levelUpdate();
    const ChainRun r = runSlot(slot, 1, 150, -6.0);
    QVERIFY(blockRms(r.out[0].data() + 149 * kRenderFrames) < dbToLinear(-120));
}

void ChainTest::destroyLeavesSlotEmpty()
{
    MicrophoneSettings s{100.0, NoiseMode::Strong, 40.0};
    AudioChainSlot slot;
    RnnoiseDenoiser *made = nullptr;
    MicrophonePipeline chain([&] { return s; }, [&](int ch) {
        auto d = identityDenoiser(ch);
        made = d.get();
        return d;
    });
    chain.init(slot);
    runSlot(slot, 1, 5);
    chain.destroy();
    QVERIFY(made && made->destroyed()); // the graph is freed at the slot's next collect
    QVERIFY(!chain.active());
    QVERIFY(!chain.hasDenoiser());
    // No chain in the slot: audio passes untouched.
    const ChainRun r = runSlot(slot, 1, 3);
    QCOMPARE(r.out[0], r.in[0]);
    slot.collect();
    chain.levelUpdate();    // no graph: nothing happens
    chain.strengthUpdate(); // likewise
    QVERIFY(!chain.hasGate());
}

LUMETRA_AUDIO_TEST_MAIN(ChainTest)
#include "tst_chain.moc"
