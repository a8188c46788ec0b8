// Playback mixing and the capture framing of the audio thread's processor, without devices.
#include "audio_processor.h"
#include "audio_test_main.h"
#include "signals.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <thread>

using namespace lumetra;
using namespace lumetra::testing;

namespace {

// Keeps what echo cancellation is given, and marks the near end so the test can see
// that the chain ran after it.
class RecordingEcho final : public EchoProcessor
{
public:
    std::vector<int16_t> farEnd;
    int nearFrames = 0;
    void configure(const CaptureSettings &) override {}
    void processNearEnd(int16_t *frame) override
    {
        ++nearFrames;
        for (int i = 0; i < kFrameSamples; ++i)
            frame[i] = int16_t(frame[i] / 2); // halve, so its effect shows downstream
    }
    void feedFarEnd(const int16_t *frame) override { farEnd.insert(farEnd.end(), frame, frame + kFrameSamples); }
};

class RecordingSink final : public CaptureFrameSink
{
public:
    std::vector<int16_t> samples;
    std::vector<int> sizes;
    void onCaptureFrame(const int16_t *s, int count) override
    {
        sizes.push_back(count);
        samples.insert(samples.end(), s, s + count);
    }
};

std::vector<int16_t> render(AudioProcessor &p, size_t n, size_t chunk = 441)
{
    std::vector<int16_t> out(n);
    for (size_t at = 0; at < n; at += chunk)
        p.renderPlayback(out.data() + at, std::min(chunk, n - at));
    return out;
}

// What the system lets a thread of this process do, tried on a throw-away thread.
ThreadPriority permittedPriority()
{
    ThreadPriority permitted = ThreadPriority::Normal;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
            permitted = ThreadPriority::RealTime;
        else if (setpriority(PRIO_PROCESS, 0, -1) == 0) // this thread only (Linux)
            permitted = ThreadPriority::Raised;
    }).join();
    return permitted;
}

// How many of this process's threads run with real-time scheduling or a negative nice
// value, as the system reports them.
std::pair<int, int> raisedThreads()
{
    int realTime = 0, niced = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int tid = task.toInt();
        const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
        if (policy == SCHED_FIFO || policy == SCHED_RR)
            ++realTime;
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(tid));
        if (errno == 0 && nice < 0)
            ++niced;
    }
    return {realTime, niced};
}

} // namespace

class PlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void mixesStreamsAtTheirGains_data();
    void mixesStreamsAtTheirGains();
    void gainChangeRampsWithoutClick();
    void limiterNeverWrapsAround();
    void mixIsTheFarEnd();
    void underrunPlaysSilenceUntilPrimedAgain();
    void captureGoesThroughEchoThenChainInTenMsFrames();
    void captureFramesLeaveWithTheFrameThatCompletesThem();
    void processingThreadRunsRaised();
};

void PlaybackTest::mixesStreamsAtTheirGains_data()
{
    QTest::addColumn<QList<double>>("gains");
    QTest::addColumn<double>("expectedRmsDb"); // each stream a -30 dBFS tone of its own frequency
    QTest::newRow("one at 100%") << QList<double>{1.0} << -30.0;
    QTest::newRow("one at 200%") << QList<double>{2.0} << -30.0 + 6.0206;
    QTest::newRow("one at 0%") << QList<double>{0.0} << -240.0;
    QTest::newRow("two at 100%") << QList<double>{1.0, 1.0} << -30.0 + 3.0103;
    QTest::newRow("three: 100%, 50%, 0%") << QList<double>{1.0, 0.5, 0.0} << -30.0 + 10 * std::log10(1.25);
    QTest::newRow("above 2 counts as 2") << QList<double>{7.0} << -30.0 + 6.0206;
}

void PlaybackTest::mixesStreamsAtTheirGains()
{
    QFETCH(QList<double>, gains);
    QFETCH(double, expectedRmsDb);
    AudioProcessor p;
    const size_t n = kSampleRate / 2;
    std::vector<std::shared_ptr<PlaybackStream>> streams;
    for (int i = 0; i < gains.size(); ++i) {
        auto s = p.mixer().addStream();
        s->setGain(float(gains[i]));
        const auto tone = sineInt16(n, 500.0 * (i + 1), -30.0);
        QCOMPARE(s->write(tone.data(), tone.size()), PlaybackStream::kDefaultCapacity < n ? PlaybackStream::kDefaultCapacity : n);
        streams.push_back(s);
    }
    QCOMPARE(p.mixer().streamCount(), gains.size());
    // A new stream starts at the gain set for it, with no ramp from 100 %.
    const auto out = render(p, n);
    const double level = rmsDb16(out.data(), n - 4800);
    if (expectedRmsDb < -200)
        QVERIFY(level < -100);
    else
        QVERIFY2(std::fabs(level - expectedRmsDb) < 0.3, qPrintable(QString::number(level)));

    // Removing the streams leaves silence.
    for (auto &s : streams)
        p.mixer().removeStream(s);
    const auto after = render(p, 4800);
    QVERIFY(std::all_of(after.begin(), after.end(), [](int16_t v) { return v == 0; }));
}

void PlaybackTest::gainChangeRampsWithoutClick()
{
    AudioProcessor p;
    auto s = p.mixer().addStream();
    const auto dc = std::vector<int16_t>(kSampleRate / 4, 8000); // constant level shows the gain curve
    s->write(dc.data(), dc.size());
    auto before = render(p, 4800);
    QCOMPARE(before.back(), int16_t(std::lrint(8000 / 32768.0 * 32767)));
    s->setGain(0.0f);
    const auto ramp = render(p, 4800);
    // Moves down smoothly: never up, never a step of more than 1% of the level per sample.
    int previous = before.back();
    for (int16_t v : ramp) {
        QVERIFY(v <= previous);
        QVERIFY(previous - v <= 80);
        previous = v;
    }
    QVERIFY(ramp.back() < 80); // 100 ms = 5 time constants: under 1%
}

void PlaybackTest::limiterNeverWrapsAround()
{
    AudioProcessor p;
    // Three near-full-scale streams in phase, two of them at 200 %: far past full scale.
    const auto tone = sineInt16(kSampleRate / 4, 300.0, -3.5);
    for (float g : {1.0f, 2.0f, 2.0f}) {
        auto s = p.mixer().addStream();
        s->setGain(g);
        s->write(tone.data(), tone.size());
    }
    const auto out = render(p, kSampleRate / 4);
    // A wrapped sample would flip sign against the tone; a limited one keeps its sign.
    for (size_t i = 0; i < out.size(); ++i) {
        if (tone[i] > 1000)
            QVERIFY2(out[i] > 0, qPrintable(QString::number(i)));
        if (tone[i] < -1000)
            QVERIFY2(out[i] < 0, qPrintable(QString::number(i)));
    }
    const auto peak = *std::max_element(out.begin(), out.end());
    QVERIFY(peak <= int16_t(std::lrint(Limiter::kCeiling * 32767)) + 1);
    QVERIFY(peak > 30000); // limited, not muted
}

void PlaybackTest::mixIsTheFarEnd()
{
    AudioProcessor p;
    RecordingEcho echo;
    p.setEchoProcessor(&echo);
    auto s = p.mixer().addStream();
    const auto tone = sineInt16(9600, 1000.0, -12.0);
    s->write(tone.data(), tone.size());
    const auto out = render(p, 9600, 333);
    QCOMPARE(echo.farEnd.size(), size_t(9600));
    QCOMPARE(echo.farEnd, out);
    QVERIFY(rmsDb16(out.data(), out.size()) > -13);
}

void PlaybackTest::underrunPlaysSilenceUntilPrimedAgain()
{
    AudioProcessor p;
    auto s = p.mixer().addStream();
    const auto tone = sineInt16(4800, 1000.0, -12.0);
    // Less than 20 ms buffered: the stream waits.
    s->write(tone.data(), 480);
    auto out = render(p, 480, 480);
    QVERIFY(rmsDb16(out.data(), 480) < -200);
    s->write(tone.data() + 480, 480);
    out = render(p, 1440, 480);
    QVERIFY(rmsDb16(out.data(), 960) > -13); // both frames play
    QVERIFY(rmsDb16(out.data() + 960, 480) < -200); // ran dry: silence
    s->write(tone.data() + 960, 480);
    out = render(p, 480, 480);
    QVERIFY(rmsDb16(out.data(), 480) < -200); // 10 ms is not enough to resume
    s->write(tone.data() + 1440, 480);
    out = render(p, 960, 480);
    QVERIFY(rmsDb16(out.data(), 960) > -13);
    QCOMPARE(out[0], int16_t(std::lrint(tone[960] / 32768.0 * 32767))); // nothing was lost
}

void PlaybackTest::captureGoesThroughEchoThenChainInTenMsFrames()
{
    AudioProcessor p;
    RecordingEcho echo;
    RecordingSink sink;
    p.setEchoProcessor(&echo);
    p.setFrameSink(&sink);
    MicrophoneSettings s{200.0, NoiseMode::Off, 40.0};
    MicrophonePipeline chain([&] { return s; });
    chain.init(p.chainSlot());
    const auto tone = sineInt16(kSampleRate, 600.0, -20.0);
    for (size_t at = 0; at < tone.size(); at += 317) // odd-sized pieces, as devices deliver
        p.processCapture(tone.data() + at, std::min<size_t>(317, tone.size() - at));
    QCOMPARE(echo.nearFrames, kSampleRate / kFrameSamples);
    QVERIFY(!sink.sizes.empty());
    for (int size : sink.sizes)
        QCOMPARE(size, kFrameSamples);
    // The reframing into 128-frame blocks holds back less than one 10 ms frame.
    QVERIFY(sink.samples.size() + kFrameSamples >= tone.size());
    // Halved by echo processing, doubled by the chain's gain 200: the input level again.
    const size_t from = 4800;
    QVERIFY(std::fabs(rmsDb16(sink.samples.data() + from, sink.samples.size() - from) + 20.0) < 0.1);
    QVERIFY(std::fabs(zeroCrossingHz(sink.samples.data(), sink.samples.size()) - 600.0) < 2.0);
    chain.destroy();
}

// The 480 -> 128 -> 480 re-blocking holds every sample back by the same 2 ms (96 samples,
// the most a 128-frame block can lack at a frame's end), so each 10 ms frame that comes
// in lets one frame out at once, never a frame late.
void PlaybackTest::captureFramesLeaveWithTheFrameThatCompletesThem()
{
    AudioProcessor p; // no chain installed: samples pass unchanged
    RecordingSink sink;
    p.setFrameSink(&sink);
    std::vector<int16_t> in(size_t(kFrameSamples) * 16, 0);
    std::vector<size_t> marks;
    for (size_t at = 37; at < in.size() - 200; at += 419) { // every phase against both grids
        in[at] = 16000;
        marks.push_back(at);
    }
    for (size_t n = 1; n * kFrameSamples <= in.size(); ++n) {
        p.processCapture(in.data() + (n - 1) * kFrameSamples, kFrameSamples);
        QCOMPARE(sink.samples.size(), n * kFrameSamples);
    }
    std::vector<size_t> seen;
    for (size_t i = 0; i < sink.samples.size(); ++i) {
        if (sink.samples[i] > 8000)
            seen.push_back(i);
    }
    QCOMPARE(seen.size(), marks.size());
    for (size_t k = 0; k < marks.size(); ++k)
        QCOMPARE(seen[k] - marks[k], size_t(AudioProcessor::kReblockingDelay));
}

// The processing thread asks for real-time scheduling, else a raised nice value, and
// runs on at normal priority when neither is permitted.
void PlaybackTest::processingThreadRunsRaised()
{
    const ThreadPriority permitted = permittedPriority();
    const auto before = raisedThreads();
    AudioProcessor p;
    p.setProcessingThread(true);
    QTRY_VERIFY(p.processingPriority() != ThreadPriority::Unknown);
    QCOMPARE(p.processingPriority(), permitted);
    const auto during = raisedThreads();
    if (permitted == ThreadPriority::RealTime)
        QCOMPARE(during.first, before.first + 1);
    else if (permitted == ThreadPriority::Raised)
        QCOMPARE(during.second, before.second + 1);
    p.setProcessingThread(false);
    QCOMPARE(raisedThreads(), before);
    qInfo("processing thread priority: %s", priorityName(p.processingPriority()));
}

LUMETRA_AUDIO_TEST_MAIN(PlaybackTest)
#include "tst_playback.moc"
