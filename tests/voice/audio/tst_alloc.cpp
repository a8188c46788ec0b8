// The audio thread's processing never allocates: every allocation of this executable goes
// through a counting hook, and the processing calls run with counting switched on. With
// the voice engine's echo and noise processing, whose calls allocate, the audio thread
// only hands frames to the processing thread.
#include "LiveKitAudioProcessing.h"
#include "LiveKitEngine.h"
#include "audio_processor.h"
#include "audio_test_main.h"
#include "microphone_pipeline.h"
#include "signals.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
inline void noteAllocation()
{
    if (t_counting)
        ++t_allocations;
}

// Counts the allocations made by one thread while it runs f.
template <typename F>
long allocationsIn(F &&f)
{
    t_allocations = 0;
    t_counting = true;
    f();
    t_counting = false;
    return t_allocations;
}
} // namespace

extern "C" {
void *malloc(size_t n)
{
    noteAllocation();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t k)
{
    noteAllocation();
    return __libc_calloc(n, k);
}
void *realloc(void *p, size_t n)
{
    noteAllocation();
    return __libc_realloc(p, n);
}
void *memalign(size_t a, size_t n)
{
    noteAllocation();
    return __libc_memalign(a, n);
}
void *aligned_alloc(size_t a, size_t n)
{
    noteAllocation();
    return __libc_memalign(a, n);
}
int posix_memalign(void **out, size_t a, size_t n)
{
    noteAllocation();
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
void free(void *p)
{
    noteAllocation(); // freeing on the audio thread is as forbidden as allocating
    __libc_free(p);
}
}

void *operator new(size_t n)
{
    noteAllocation();
    if (void *p = __libc_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n)
{
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    if (p)
        noteAllocation();
    __libc_free(p);
}
void operator delete[](void *p) noexcept
{
    operator delete(p);
}
void operator delete(void *p, size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void *p, size_t) noexcept
{
    operator delete(p);
}

using namespace lumetra;
using namespace lumetra::testing;

class AllocTest : public QObject
{
    Q_OBJECT

private slots:
    void hookCountsAllocations();
    void chainProcessingDoesNotAllocate_data();
    void chainProcessingDoesNotAllocate();
    void engineProcessingDoesNotAllocate();
    void realEchoProcessingStaysOffTheAudioThread();
};

void AllocTest::hookCountsAllocations()
{
    // The hook itself works: an allocation and a free in the measured code are seen.
    const long n = allocationsIn([] {
        auto *v = new std::vector<int>(100);
        delete v;
        std::free(std::malloc(10));
    });
    QVERIFY(n >= 4);
    QCOMPARE(allocationsIn([] {}), 0L);
}

void AllocTest::chainProcessingDoesNotAllocate_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("off") << int(NoiseMode::Off);
    QTest::newRow("standard") << int(NoiseMode::Standard);
    QTest::newRow("strong, RNNoise and gate") << int(NoiseMode::Strong);
}

void AllocTest::chainProcessingDoesNotAllocate()
{
    QFETCH(int, mode);
    MicrophoneSettings s{100.0, NoiseMode(mode), 40.0};
    AudioChainSlot slot;
    MicrophonePipeline chain([&] { return s; }); // the shipped RNNoise
    chain.init(slot);
    QCOMPARE(chain.hasDenoiser(), s.noiseMode == NoiseMode::Strong);

    RenderBlock in, out;
    in.channels = 2;
    double phase = 0;
    // Loud and quiet stretches so the gate opens, holds and closes.
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            fillSine(in.data[0], kRenderFrames, 440.0, (b / 150) % 2 ? -20.0 : -75.0, phase);
            std::memcpy(in.data[1], in.data[0], sizeof in.data[0]);
            slot.process(in, out);
        }
    };
    QCOMPARE(allocationsIn([&] { run(600); }), 0L);

    // Control-side changes happen off the audio thread; the blocks after them (which pick
    // up the new gate, gain target or graph) still allocate nothing.
    s.gain = 180;
    chain.levelUpdate();
    s.noiseStrength = 90;
    chain.strengthUpdate();
    QCOMPARE(allocationsIn([&] { run(400); }), 0L);
    s.noiseStrength = 0;
    chain.strengthUpdate();
    chain.restart(slot);
    QCOMPARE(allocationsIn([&] { run(400); }), 0L);
    chain.destroy();
    QCOMPARE(allocationsIn([&] { run(50); }), 0L);
    slot.collect();
}

void AllocTest::engineProcessingDoesNotAllocate()
{
    struct Sink final : CaptureFrameSink
    {
        std::shared_ptr<PlaybackStream> loop;
        void onCaptureFrame(const int16_t *s, int n) override { loop->write(s, size_t(n)); }
    } sink;
    PassThroughEchoProcessor echo;
    AudioProcessor p;
    p.setEchoProcessor(&echo);
    p.setFrameSink(&sink);
    MicrophoneSettings s{100.0, NoiseMode::Strong, 40.0};
    MicrophonePipeline chain([&] { return s; });
    chain.init(p.chainSlot());
    sink.loop = p.mixer().addStream();
    auto other = p.mixer().addStream();
    other->setGain(1.5f);

    const auto tone = sineInt16(kSampleRate, 440.0, -20.0);
    std::vector<int16_t> played(kSampleRate);
    const auto run = [&] {
        for (size_t at = 0; at + 441 <= tone.size(); at += 441) {
            other->write(tone.data() + at, 441); // the voice worker's side, same ring API
            p.processCapture(tone.data() + at, 441);
            p.renderPlayback(played.data() + at, 441);
        }
    };
    QCOMPARE(allocationsIn(run), 0L);
    QVERIFY(rmsDb16(played.data() + 24000, 20000) > -25); // the other stream did play
    other->setGain(0.2f);
    p.mixer().removeStream(other); // a new stream list reaches the audio thread
    QCOMPARE(allocationsIn(run), 0L);
    chain.destroy();
    p.collect();
}

void AllocTest::realEchoProcessingStaysOffTheAudioThread()
{
    LiveKitEngine engine;
    LiveKitAudioProcessing apm(engine);
    QVERIFY(apm.configure({true, true, true}));
    // What the voice session plugs in: the engine's module on both ends.
    struct Echo final : EchoProcessor
    {
        explicit Echo(AudioProcessing &a) : apm(a) {}
        AudioProcessing &apm;
        std::atomic<int> nearFrames{0}, farFrames{0};
        void configure(const CaptureSettings &) override {}
        void processNearEnd(int16_t *frame) override { nearFrames += apm.processCapture(frame, 1) ? 1 : 0; }
        void feedFarEnd(const int16_t *frame) override { farFrames += apm.processPlayback(frame, 1) ? 1 : 0; }
    } echo(apm);
    struct Sink final : CaptureFrameSink
    {
        std::atomic<int> frames{0};
        void onCaptureFrame(const int16_t *, int) override { ++frames; }
    } sink;
    AudioProcessor p;
    p.setProcessingThread(true);
    p.setEchoProcessor(&echo);
    p.setFrameSink(&sink);
    MicrophoneSettings s{100.0, NoiseMode::Strong, 40.0};
    MicrophonePipeline chain([&] { return s; });
    chain.init(p.chainSlot());
    auto other = p.mixer().addStream();

    const auto tone = sineInt16(kSampleRate, 440.0, -20.0);
    std::vector<int16_t> played(kSampleRate);
    // 1 s of 10 ms device periods, about as fast as a device asks for them.
    const auto run = [&] {
        for (size_t at = 0; at + 480 <= tone.size(); at += 480) {
            other->write(tone.data() + at, 480);
            p.processCapture(tone.data() + at, 480);
            p.renderPlayback(played.data() + at, 480);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    QCOMPARE(allocationsIn(run), 0L);
    // The engine did process both ends, and the chain handed the frames on.
    const auto counts = [&] {
        return QStringLiteral("near %1, far %2, handed on %3, dropped %4")
            .arg(echo.nearFrames.load())
            .arg(echo.farFrames.load())
            .arg(sink.frames.load())
            .arg(p.framesDropped());
    };
    // Every frame was processed or, on a machine too busy for the processing thread to
    // keep 320 ms of pace, dropped (never processed on this thread).
    QTRY_VERIFY2(uint64_t(echo.nearFrames.load()) + p.framesDropped() == 100 && echo.nearFrames.load() > 0
                     && echo.farFrames.load() > 0 && sink.frames.load() > 0,
                 qPrintable(counts()));

    // The check sees the engine's allocations: the same calls made on this thread allocate.
    p.setProcessingThread(false);
    QVERIFY(allocationsIn(run) > 0);
    p.setEchoProcessor(nullptr);
    chain.destroy();
    p.collect();
}

LUMETRA_AUDIO_TEST_MAIN(AllocTest)
#include "tst_alloc.moc"
