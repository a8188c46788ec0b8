// The audio engine on Qt Multimedia against a private PulseAudio server with a pipe source
// and a pipe sink: a tone written into the source is captured, processed by the chain,
// handed on as frames, played back through a remote stream, and read from the sink.
// Checked by frequency and level, not by sample counts.
#include "audio_engine.h"
#include "audio_test_main.h"
#include "loopback_sink.h"
#include "pulse_kit.h"
#include "signals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::testing;

namespace {

// Feeds a continuous tone into the pipe source, paced by a timer, never blocking.
class ToneWriter : public QObject
{
public:
    ToneWriter(const QString &fifo, double freq, double rmsDb) : m_tone(sineInt16(size_t(kSampleRate), freq, rmsDb))
    {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        connect(&m_timer, &QTimer::timeout, this, [this] { feed(); });
        m_clock.start();
        m_timer.start(5);
    }
    ~ToneWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    void feed()
    {
        // Keep about 300 ms ahead of real time (the pipe holds 680 ms), so a busy test
        // thread never lets the source run dry: it would fill the gap with silence.
        const qint64 due = m_clock.nsecsElapsed() * kSampleRate / 1000000000 + kSampleRate * 3 / 10;
        while (m_written < due) {
            const size_t at = size_t(m_written % kSampleRate); // the tone is a whole number of periods
            const size_t n = std::min<size_t>(size_t(due - m_written), m_tone.size() - at);
            const ssize_t w = ::write(m_fd, m_tone.data() + at, n * 2);
            if (w <= 0)
                return; // pipe full: try again next tick
            m_written += w / 2;
            if (w % 2) { // keep whole samples: finish the odd byte
                const char *rest = reinterpret_cast<const char *>(m_tone.data() + at) + w;
                while (::write(m_fd, rest, 1) != 1 && errno == EAGAIN) {
                }
                m_written += 1;
            }
        }
    }
    std::vector<int16_t> m_tone;
    int m_fd = -1;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_written = 0;
};

// Reads what the pipe sink plays, from the moment it is made (older data is dropped).
class FifoReader : public QObject
{
public:
    explicit FifoReader(const QString &fifo)
    {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        char drop[65536];
        while (m_fd >= 0 && ::read(m_fd, drop, sizeof drop) > 0) {
        }
        connect(&m_timer, &QTimer::timeout, this, [this] { drain(); });
        m_timer.start(5);
    }
    ~FifoReader() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    std::vector<int16_t> take()
    {
        drain();
        m_timer.stop();
        std::vector<int16_t> out(m_bytes.size() / 2);
        std::memcpy(out.data(), m_bytes.constData(), out.size() * 2);
        return out;
    }

private:
    void drain()
    {
        char buf[16384];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
            m_bytes.append(buf, n);
    }
    int m_fd = -1;
    QTimer m_timer;
    QByteArray m_bytes;
};

} // namespace

class PulseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsTheVirtualDevices();
    void hotPlugIsSignalled();
    void toneIsCapturedProcessedAndPlayedAtTheSetGain();
    void devicesThatGoAndComeBackAreFollowed();

private:
    PulseServer m_server;
};

void PulseTest::initTestCase()
{
    const QString dir = m_server.runtimeDir();
    QString error;
    QVERIFY2(m_server.start({QStringLiteral("module-null-sink sink_name=vsink rate=48000"),
                             QStringLiteral("module-pipe-sink sink_name=vout file=%1/vout.fifo format=s16le rate=48000 "
                                            "channels=1 use_system_clock_for_timing=yes")
                                 .arg(dir),
                             QStringLiteral("module-pipe-source source_name=vsrc file=%1/vsrc.fifo format=s16le "
                                            "rate=48000 channels=1")
                                 .arg(dir)},
                            &error),
             qPrintable(error));
    QVERIFY(QFile::exists(dir + QStringLiteral("/vsrc.fifo")));
}

void PulseTest::cleanupTestCase()
{
    m_server.stop();
}

void PulseTest::listsTheVirtualDevices()
{
    QtAudioDevices devices;
    const auto list = devices.devices();
    QVERIFY(devices.contains(kAudioInput, QStringLiteral("vsrc")));
    QVERIFY(devices.contains(kAudioOutput, QStringLiteral("vsink")));
    QVERIFY(devices.contains(kAudioOutput, QStringLiteral("vout")));
    QVERIFY(devices.contains(kAudioInput, kDefaultDevice));
    QVERIFY(devices.contains(kAudioOutput, kDefaultDevice));
    // Inputs come first, each kind led by its "default" entry.
    QCOMPARE(list.first().kind, kAudioInput);
    QCOMPARE(list.first().id, kDefaultDevice);
}

void PulseTest::hotPlugIsSignalled()
{
    QtAudioDevices devices;
    QSignalSpy spy(&devices, &AudioDeviceSource::changed);
    const QString id = QStringLiteral("plugged");
    QVERIFY(!devices.contains(kAudioOutput, id));
    QString module;
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=%1").arg(id)},
                  &module));
    QTRY_VERIFY_WITH_TIMEOUT(devices.contains(kAudioOutput, id), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 5000);
    const int before = spy.count();
    QVERIFY(pactl({QStringLiteral("unload-module"), module.trimmed()}));
    QTRY_VERIFY_WITH_TIMEOUT(!devices.contains(kAudioOutput, id), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > before, 5000);
}

void PulseTest::toneIsCapturedProcessedAndPlayedAtTheSetGain()
{
    auto engine = AudioEngine::createDefault();
    QVERIFY(engine->setInputDevice(QStringLiteral("vsrc")));
    QVERIFY(engine->setOutputDevice(QStringLiteral("vout")));
    QVERIFY(!engine->setInputDevice(QStringLiteral("no-such-device")));
    QCOMPARE(engine->inputDevice(), QStringLiteral("vsrc"));

    MicrophoneSettings s{150.0, NoiseMode::Off, 40.0};
    MicrophonePipeline chain([&] { return s; });
    chain.init(engine->chainSlot());
    auto remote = engine->mixer().addStream();
    remote->setGain(0.5f);
    LoopbackSink sink(remote);
    engine->setFrameSink(&sink);

    ToneWriter tone(m_server.runtimeDir() + QStringLiteral("/vsrc.fifo"), 600.0, -20.0);
    QVERIFY(tone.ok());
    QVERIFY2(engine->startPlayback(), qPrintable(engine->errorText()));
    QVERIFY2(engine->startCapture(), qPrintable(engine->errorText()));
    QTest::qWait(400);

    // The played side, read from the pipe sink at the pace the server plays it.
    FifoReader heard(m_server.runtimeDir() + QStringLiteral("/vout.fifo"));
    QVERIFY(heard.ok());
    QTest::qWait(1500);
    const std::vector<int16_t> raw16 = heard.take();
    engine->stopCapture();
    engine->stopPlayback();
    engine->setFrameSink(nullptr);
    chain.destroy();

    // Captured and processed: 600 Hz at -20 dBFS + 3.5 dB (gain 150 %).
    const auto captured = sink.captured();
    QVERIFY2(captured.size() > size_t(kSampleRate) / 2, qPrintable(QString::number(captured.size())));
    const size_t skip = kSampleRate / 10;
    const auto *c = captured.data() + skip;
    const size_t cn = captured.size() - skip;
    QVERIFY2(std::fabs(dominantHz(c, cn) - 600.0) < 2.0, qPrintable(QString::number(dominantHz(c, cn))));
    QVERIFY2(std::fabs(rmsDb16(c, cn) - (-20.0 + 3.52)) < 0.5, qPrintable(QString::number(rmsDb16(c, cn))));

    // Played out through the mixer at the stream's 50 %: another -6 dB. A loaded machine
    // may drop a buffer here and there (each a short gap): frequency and level are judged
    // on what sounds, and most of it must sound.
    const int16_t *p = raw16.data();
    const size_t pn = raw16.size();
    QVERIFY2(pn > size_t(kSampleRate), qPrintable(QString::number(pn)));
    const size_t from = pn / 4, len = pn / 2; // the middle, away from start-up and stop
    const double hz = dominantHz(p + from, len);
    QVERIFY2(std::fabs(hz - 600.0) < 2.0, qPrintable(QString::number(hz)));
    double sounding = 0;
    const double level = soundingRmsDb(p + from, len, &sounding);
    QVERIFY2(std::fabs(level - (-20.0 + 3.52 - 6.02)) < 1.0, qPrintable(QString::number(level)));
    QVERIFY2(sounding > 0.8, qPrintable(QString::number(sounding)));
}

namespace {

// The dominant frequency of the last 300 ms of `samples` (0 when there are fewer).
double recentHz(const std::vector<int16_t> &samples)
{
    const size_t n = size_t(kSampleRate) * 3 / 10;
    return samples.size() < n ? 0.0 : dominantHz(samples.data() + samples.size() - n, n);
}

} // namespace

// The microphone and the output unplugged mid-stream (their modules unloaded) and plugged
// in again under the same names: nothing crashes, and once they are back the engine
// captures from the microphone and plays to the output again without being restarted.
void PulseTest::devicesThatGoAndComeBackAreFollowed()
{
    auto engine = AudioEngine::createDefault();
    QVERIFY(engine->setInputDevice(QStringLiteral("vsrc")));
    QVERIFY(engine->setOutputDevice(QStringLiteral("vout")));
    auto remote = engine->mixer().addStream();
    LoopbackSink sink(remote, size_t(kSampleRate) * 30);
    engine->setFrameSink(&sink);
    const QString dir = m_server.runtimeDir();
    auto first = std::make_unique<ToneWriter>(dir + QStringLiteral("/vsrc.fifo"), 600.0, -20.0);
    QVERIFY(first->ok());
    QVERIFY2(engine->startPlayback(), qPrintable(engine->errorText()));
    QVERIFY2(engine->startCapture(), qPrintable(engine->errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(recentHz(sink.captured()) - 600.0) < 2.0, 5000);

    const QString source = moduleWith(QStringLiteral("source_name=vsrc"));
    const QString output = moduleWith(QStringLiteral("sink_name=vout"));
    QVERIFY(!source.isEmpty() && !output.isEmpty());
    first.reset(); // the test's writer closes its end before the pipe goes
    QVERIFY(pactl({QStringLiteral("unload-module"), source}));
    QVERIFY(pactl({QStringLiteral("unload-module"), output}));
    QTest::qWait(1000);
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=vsrc"),
                   QStringLiteral("file=%1/vsrc2.fifo").arg(dir), QStringLiteral("format=s16le"),
                   QStringLiteral("rate=48000"), QStringLiteral("channels=1")}));
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-sink"), QStringLiteral("sink_name=vout"),
                   QStringLiteral("file=%1/vout2.fifo").arg(dir), QStringLiteral("format=s16le"),
                   QStringLiteral("rate=48000"), QStringLiteral("channels=1"),
                   QStringLiteral("use_system_clock_for_timing=yes")}));
    ToneWriter tone(dir + QStringLiteral("/vsrc2.fifo"), 900.0, -20.0);
    QVERIFY(tone.ok());
    FifoReader heard(dir + QStringLiteral("/vout2.fifo"));
    QVERIFY(heard.ok());
    // The new tone is captured from the microphone that came back ...
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(recentHz(sink.captured()) - 900.0) < 2.0, 8000);
    // ... and played to the output that came back.
    QTest::qWait(1000);
    const std::vector<int16_t> played = heard.take();
    QVERIFY2(played.size() > size_t(kSampleRate) / 2, qPrintable(QString::number(played.size())));
    QVERIFY2(std::fabs(recentHz(played) - 900.0) < 2.0, qPrintable(QString::number(recentHz(played))));
    engine->stopCapture();
    engine->stopPlayback();
    engine->setFrameSink(nullptr);
}

LUMETRA_AUDIO_TEST_MAIN(PulseTest)
#include "tst_pulse.moc"
