// The audio engine with the file backend: the full capture -> chain -> frame sink and
// remote stream -> mixer -> playback paths on the audio thread, devices and failures.
#include "audio_engine.h"
#include "audio_test_main.h"
#include "loopback_sink.h"
#include "signals.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using namespace lumetra::testing;

namespace {

// Two entries per direction, a default id and a named one, sharing a label; the tests use this
// list both to build the device source and as the expected device list.
QList<AudioDeviceInfo> twoDevices()
{
    return {{kAudioInput, kDefaultDevice, QStringLiteral("Built-in")},
            {kAudioInput, QStringLiteral("mic-1"), QStringLiteral("Built-in")},
            {kAudioOutput, kDefaultDevice, QStringLiteral("Speakers")},
            {kAudioOutput, QStringLiteral("out-1"), QStringLiteral("Speakers")}};
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void toneRoundTripsAtTheSetGains();
    void devicesAndHotPlug();
    void unpluggedDeviceNamesWhereTheStreamWent_data();
    void unpluggedDeviceNamesWhereTheStreamWent();
    void failedPlaybackCountsAsBlockedAndRetries();
    void captureSettingsFollowModeAndEcho_data();
    void captureSettingsFollowModeAndEcho();
};

void EngineTest::toneRoundTripsAtTheSetGains()
{
    // The file backend feeds a two-second 440 Hz tone at -20 dB as microphone input and keeps what
    // playback writes in output(). The raw pointer stays usable because the engine, which owns it,
    // outlives every use here.
    auto *streams = new FileAudioStreams(sineInt16(kSampleRate * 2, 440.0, -20.0));
    AudioEngine engine(std::make_unique<StaticAudioDevices>(twoDevices()), std::unique_ptr<AudioStreamBackend>(streams));
    // Gain 150 % is 20·log10(1.5) ≈ +3.52 dB, the figure checked below; noise handling is off so
    // only the gain changes the level.
    MicrophoneSettings s{150.0, NoiseMode::Off, 40.0};
    // The lambda captures s by reference, so the chain always reads the current settings.
    MicrophonePipeline chain([&] { return s; });
    chain.init(engine.chainSlot());
    auto remote = engine.mixer().addStream();
    remote->setGain(0.5f);
    // The sink is built on the remote stream, so what it receives from capture should reach the
    // played output at that stream's gain.
    LoopbackSink sink(remote);
    engine.setFrameSink(&sink);

    QVERIFY(engine.startPlayback());
    QVERIFY(engine.startCapture());
    QVERIFY(engine.capturing());
    QVERIFY(engine.playing());
    // Real time passes here so the audio thread can move about 0.8 s of samples through both
    // paths.
    QTest::qWait(800);
    engine.stopCapture();
    engine.stopPlayback();
    // The sink is a local declared after the engine, so it is destroyed first; detaching it here
    // keeps the engine from calling a sink that is gone.
    engine.setFrameSink(nullptr);

    // Frames must arrive on the audio thread, not on the test's thread.
    QVERIFY(sink.thread() != nullptr && sink.thread() != QThread::currentThread());
    const auto captured = sink.captured();
    QVERIFY(captured.size() > size_t(kSampleRate) / 2);
    // Microphone side: the tone at +3.5 dB (gain 150 %).
    QVERIFY(std::fabs(zeroCrossingHz(captured.data(), captured.size()) - 440.0) < 2.0);
    // The first 960 samples are skipped so the level is measured after the onset.
    QVERIFY(std::fabs(rmsDb16(captured.data() + 960, captured.size() - 960) - (-20.0 + 3.52)) < 0.2);
    // Played side: the same tone again at half of that (stream gain 50 %).
    const auto &played = streams->output();
    QVERIFY(played.size() > size_t(kSampleRate) / 2);
    size_t start = 0;
    // Playback runs before any captured audio reaches the stream, so the output begins with zeros;
    // start is the first non-zero sample.
    while (start < played.size() && played[start] == 0)
        ++start;
    QVERIFY(played.size() - start > 9600);
    // Measures up to 14400 samples, starting 960 past the first sound, or fewer if less remains.
    const size_t from = start + 960, n = std::min<size_t>(played.size() - from, 14400);
    QVERIFY(std::fabs(zeroCrossingHz(played.data() + from, n) - 440.0) < 2.0);
    const double level = rmsDb16(played.data() + from, n);
    // Expected level -20 + 3.52 - 6.02 ≈ -22.5 dB, where 6.02 dB is the loss from gain 0.5; the
    // measured value is printed on failure.
    QVERIFY2(std::fabs(level - (-20.0 + 3.52 - 6.02)) < 0.3, qPrintable(QString::number(level)));
    chain.destroy();
}

void EngineTest::devicesAndHotPlug()
{
    // Kept as a raw pointer so the test can change the device list after the engine takes
    // ownership.
    auto *devices = new StaticAudioDevices(twoDevices());
    AudioEngine engine(std::unique_ptr<AudioDeviceSource>(devices), std::make_unique<FileAudioStreams>());
    QCOMPARE(engine.devices(), twoDevices());
    QCOMPARE(engine.inputDevice(), QStringLiteral("default"));
    QSignalSpy spy(&engine, &AudioEngine::devicesChanged);
    auto more = twoDevices();
    more.append({kAudioInput, QStringLiteral("usb-2"), QString()});
    // Adding usb-2 gives five entries and exactly one devicesChanged; the label may be empty.
    devices->setDevices(more);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(engine.devices().size(), 5);
    QVERIFY(engine.deviceSource().contains(kAudioInput, QStringLiteral("usb-2")));
    devices->setDevices(more); // nothing changed: no signal
    QCOMPARE(spy.count(), 1);

    QVERIFY(engine.startCapture());
    // Switching the input while capturing succeeds and capture keeps running.
    QVERIFY(engine.setInputDevice(QStringLiteral("usb-2")));
    QCOMPARE(engine.inputDevice(), QStringLiteral("usb-2"));
    QVERIFY(engine.capturing());
    engine.stopCapture();
}

// The sound server carries a stream whose device is unplugged on to its default device:
// the engine names that device as the one in use, and goes back to the chosen device
// when it is plugged in again.
void EngineTest::unpluggedDeviceNamesWhereTheStreamWent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("microphone") << kAudioInput;
    QTest::newRow("output") << kAudioOutput;
}

void EngineTest::unpluggedDeviceNamesWhereTheStreamWent()
{
    QFETCH(QString, kind);
    // The labels hold non-ASCII text and markup, and the test compares them exactly, so the engine
    // must return labels unchanged.
    const QList<AudioDeviceInfo> plugged{{kAudioInput, kDefaultDevice, QStringLiteral("Встроенный")},
                                         {kAudioInput, QStringLiteral("mic-1"), QStringLiteral("Встроенный")},
                                         {kAudioInput, QStringLiteral("usb-2"), QStringLiteral("USB <b>гарнитура</b>")},
                                         {kAudioOutput, kDefaultDevice, QStringLiteral("Динамики")},
                                         {kAudioOutput, QStringLiteral("out-1"), QStringLiteral("Динамики")},
                                         {kAudioOutput, QStringLiteral("usb-3"), QStringLiteral("USB наушники")}};
    const QString chosen = kind == kAudioInput ? QStringLiteral("usb-2") : QStringLiteral("usb-3");
    // The device the test expects the engine to report while the chosen one is missing.
    const QString fallback = kind == kAudioInput ? QStringLiteral("mic-1") : QStringLiteral("out-1");
    auto unplugged = plugged;
    // Same list without the chosen device, used to simulate unplugging it.
    unplugged.removeIf([&](const AudioDeviceInfo &d) { return d.id == chosen; });
    auto *devices = new StaticAudioDevices(plugged);
    AudioEngine engine(std::unique_ptr<AudioDeviceSource>(devices), std::make_unique<FileAudioStreams>());
    const bool input = kind == kAudioInput;
    QVERIFY(input ? engine.setInputDevice(chosen) : engine.setOutputDevice(chosen));
    // deviceInUse is empty until the stream runs, even with a device chosen.
    QCOMPARE(engine.deviceInUse(kind), QString()); // not running
    QVERIFY(input ? engine.startCapture() : engine.startPlayback());
    QCOMPARE(engine.deviceInUse(kind), chosen);
    // Index 2 or 5 is the chosen entry; index 1 or 4 is the fallback.
    QCOMPARE(engine.deviceInUseLabel(kind), plugged[input ? 2 : 5].label);
    QVERIFY(!engine.deviceMoved(kind));

    // Removing the chosen device while running must keep the stream alive and mark it moved.
    devices->setDevices(unplugged);
    QVERIFY(engine.deviceMoved(kind));
    QVERIFY(input ? engine.capturing() : engine.playing());
    QCOMPARE(engine.deviceInUse(kind), fallback);
    QCOMPARE(engine.deviceInUseLabel(kind), plugged[input ? 1 : 4].label);
    QCOMPARE(engine.movedFromLabel(kind), plugged[input ? 2 : 5].label);

    // Plugging it back clears the moved state and reports the chosen device again.
    devices->setDevices(plugged);
    QVERIFY(!engine.deviceMoved(kind));
    QVERIFY(input ? engine.capturing() : engine.playing());
    QCOMPARE(engine.deviceInUse(kind), chosen);
    input ? engine.stopCapture() : engine.stopPlayback();
    // Once stopped, no device is reported in use.
    QCOMPARE(engine.deviceInUse(kind), QString());
}

void EngineTest::failedPlaybackCountsAsBlockedAndRetries()
{
    auto *streams = new FileAudioStreams();
    AudioEngine engine(std::make_unique<StaticAudioDevices>(twoDevices()), std::unique_ptr<AudioStreamBackend>(streams));
    QSignalSpy blocked(&engine, &AudioEngine::playbackBlockedChanged);
    streams->setFailPlayback(true);
    // A failed start returns false, sets the blocked state and leaves error text.
    QVERIFY(!engine.startPlayback());
    QVERIFY(engine.playbackBlocked());
    QVERIFY(!engine.playing());
    QVERIFY(!engine.errorText().isEmpty());
    streams->setFailPlayback(false);
    QVERIFY(engine.startPlayback());
    QVERIFY(!engine.playbackBlocked());
    // Two signals: one when blocking starts, one when the successful retry clears it.
    QCOMPARE(blocked.count(), 2);
    engine.stopPlayback();
}

void EngineTest::captureSettingsFollowModeAndEcho_data()
{
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("noiseSuppression");
    // Only "standard" turns noise suppression on; echo cancellation follows the flag.
    QTest::newRow("strong, echo on") << true << "strong" << false;
    QTest::newRow("standard, echo on") << true << "standard" << true;
    QTest::newRow("off, echo off") << false << "off" << false;
    // An unrecognised mode string gives the same settings as "strong".
    QTest::newRow("unknown mode is strong") << false << "loud" << false;
}

void EngineTest::captureSettingsFollowModeAndEcho()
{
    QFETCH(bool, echo);
    QFETCH(QString, mode);
    QFETCH(bool, noiseSuppression);
    const CaptureSettings s = captureSettingsFor(echo, noiseModeFromString(mode));
    QCOMPARE(s.echoCancellation, echo);
    QCOMPARE(s.noiseSuppression, noiseSuppression);
    // Automatic gain control is on in every row.
    QVERIFY(s.autoGainControl);
}

LUMETRA_AUDIO_TEST_MAIN(EngineTest)
#include "tst_engine.moc"
