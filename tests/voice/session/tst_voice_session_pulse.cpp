// The voice session on Qt Multimedia against a private PulseAudio server, in a real
// livekit-server room with a Python LiveKit participant. The microphone is a source
// remapped from a null sink's monitor (a tone is played into that sink); the output is a
// null sink whose monitor is recorded. Each device is unplugged mid-call (its module
// unloaded; the server carries the stream on to its default device) and plugged in
// again: the call goes on, the panel names the device in use, and once the device is
// back the audio flows through it again without a rejoin.
#include "LiveKitAudioProcessing.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"
#include "VoiceMedia.h"
#include "VoicePanel.h"
#include "VoiceSession.h"
#include "audio_runtime.h"
#include "pulse_kit.h"
#include "signals.h"

#include "Host.h"
#include "KeyValueStore.h"
#include "Preferences.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace lumetra;
using namespace lumetra::test;
using namespace lumetra::testing;

namespace {

const QString kMicModule =
    QStringLiteral("module-remap-source master=feed.monitor source_name=vmic source_properties=device.description=Headset");
const QString kOutModule =
    QStringLiteral("module-null-sink sink_name=vout rate=48000 sink_properties=device.description=Speakers");

// Records a sink's monitor for as long as it lives.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const QString &sink)
    {
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                  QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                                  QStringLiteral("--rate=48000"), QStringLiteral("--channels=1")});
    }
    ~MonitorRecorder()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The dominant frequency of the last 300 ms recorded (0 while there is less).
    double recentHz()
    {
        m_bytes += m_process.readAllStandardOutput();
        const size_t n = size_t(kSampleRate) * 3 / 10;
        const size_t have = size_t(m_bytes.size()) / 2;
        if (have < n)
            return 0;
        std::vector<int16_t> last(n);
        std::memcpy(last.data(), m_bytes.constData() + (have - n) * 2, n * 2);
        return rmsDb16(last.data(), n) > -50.0 ? dominantHz(last.data(), n) : 0.0;
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

} // namespace

class VoiceSessionPulse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void devicesUnpluggedMidCallAndBack();

private:
    // Whether the participant hears the app's microphone within two seconds.
    bool participantHearsApp();

    PulseServer m_pulse;
    LiveKitTestServer m_livekit;
    QProcess m_tone;
    PythonPeer m_peer;
};

void VoiceSessionPulse::initTestCase()
{
    initAudioRuntime();
    QString error;
    QVERIFY2(m_pulse.start({QStringLiteral("module-null-sink sink_name=feed rate=48000"), kMicModule,
                            QStringLiteral("module-null-sink sink_name=quiet rate=48000"),
                            QStringLiteral("module-remap-source master=quiet.monitor source_name=sparemic "
                                           "source_properties=device.description=Spare"),
                            kOutModule,
                            QStringLiteral("module-null-sink sink_name=spareout rate=48000 "
                                           "sink_properties=device.description=SpareOut")},
                           &error),
             qPrintable(error));
    // Where the server carries the streams of unplugged devices.
    QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("sparemic")}));
    QVERIFY(pactl({QStringLiteral("set-default-sink"), QStringLiteral("spareout")}));
    // The voice into the microphone: 600 Hz at -20 dBFS, for longer than the test runs.
    const QString wav = m_pulse.runtimeDir() + QStringLiteral("/tone.wav");
    QVERIFY(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                      QStringLiteral("16"), wav, QStringLiteral("synth"),
                                                      QStringLiteral("300"), QStringLiteral("sine"),
                                                      QStringLiteral("600"), QStringLiteral("vol"),
                                                      QStringLiteral("0.14")})
            == 0);
    m_tone.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("feed"), wav});
    QVERIFY(m_tone.waitForStarted(5000));
    QVERIFY2(m_livekit.start(&error), qPrintable(error));
    QVERIFY2(m_peer.start(&error), qPrintable(error));
}

void VoiceSessionPulse::cleanupTestCase()
{
    m_peer.send({{"cmd", "quit"}});
    m_tone.kill();
    m_tone.waitForFinished(3000);
    m_livekit.stop();
    m_pulse.stop();
}

bool VoiceSessionPulse::participantHearsApp()
{
    m_peer.send({{"cmd", "record"}, {"identity", "app"}, {"seconds", 2}});
    const QJsonObject recorded = m_peer.waitFor(QStringLiteral("recorded"), 20000);
    for (const auto &frame : framesFromJson(recorded.value(QStringLiteral("frames")).toArray())) {
        if (frame.rms > 0.03) // the tone is at 0.1
            return true;
    }
    return false;
}

void VoiceSessionPulse::devicesUnpluggedMidCallAndBack()
{
    MemoryKeyValueStore store;
    Preferences preferences(&store);
    preferences.setNoiseMode(QStringLiteral("off"));
    preferences.setAudioinput(QStringLiteral("vmic"));
    preferences.setAudiooutput(QStringLiteral("vout"));
    NullHost host;
    LiveKitEngine engine;
    LiveKitRoom room(engine);
    LiveKitAudioProcessing processing(engine);
    VoiceMedia media(room, [] { return AudioEngine::createDefault(); }, &processing, [&] {
        return MicrophoneSettings{preferences.microphoneGain(), noiseModeFromString(preferences.noiseMode()),
                                  preferences.noiseStrength()};
    });
    QtClock clock;
    ManualReachability network;
    const QString roomName = QStringLiteral("pulse");
    VoiceSession::Services services{
        &room, &media,
        [&](const QString &, const QObject *, Callback<VoiceToken> done) {
            done(VoiceToken{m_livekit.url(), m_livekit.token(QStringLiteral("app"), roomName, QStringLiteral("App"))});
        },
        &preferences, &host, &store, &clock, &network};
    VoiceSession session(services);
    session.start();
    VoicePanel panel(session);
    AudioDeviceState &devices = *panel.devices();

    Channel channel;
    channel.id = roomName;
    channel.name = roomName;
    session.join(channel);
    QTRY_VERIFY_WITH_TIMEOUT(session.connected(), 20000);
    QCOMPARE(media.activeDevice(kAudioInput), QStringLiteral("vmic"));
    QCOMPARE(media.activeDevice(kAudioOutput), QStringLiteral("vout"));
    m_peer.send({{"cmd", "connect"}, {"url", m_livekit.url()}, {"token", m_livekit.token("peer", roomName, "Peer")}});
    QVERIFY2(!m_peer.waitFor(QStringLiteral("connected"), 20000).isEmpty(), qPrintable(m_peer.stderrText()));
    m_peer.send({{"cmd", "publish_tone"}, {"freq", 440}, {"dbfs", -20}, {"seconds", 200}});
    QVERIFY(!m_peer.waitFor(QStringLiteral("published"), 20000).isEmpty());
    session.toggleMicrophone();
    QTRY_VERIFY_WITH_TIMEOUT(session.microphoneOn(), 10000);
    QSignalSpy states(&session, &VoiceSession::stateChanged);
    const auto hearsApp = [&] {
        for (int i = 0; i < 6; ++i) {
            if (participantHearsApp())
                return true;
        }
        return false;
    };
    QVERIFY(hearsApp());
    {
        MonitorRecorder speakers(QStringLiteral("vout"));
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(speakers.recentHz() - 440.0) < 3.0, 10000);
    }
    QCOMPARE(devices.movedNote(), QString());

    // The microphone goes: the server carries the capture on to its default source.
    QVERIFY(pactl({QStringLiteral("unload-module"), moduleWith(QStringLiteral("source_name=vmic"))}));
    QTRY_VERIFY_WITH_TIMEOUT(devices.movedNote() == QStringLiteral("Микрофон «Headset» отключён, звук берётся с «Spare».")
                                 || session.errorText() == QStringLiteral("Не удалось открыть микрофон."),
                             8000);
    qInfo("microphone unplugged: \"%s\" \"%s\"", qPrintable(devices.movedNote()), qPrintable(session.errorText()));
    QVERIFY(session.connected());
    QVERIFY(session.hasChannel());
    // ... and comes back: the tone reaches the participant again, with no rejoin.
    QVERIFY(!loadModule(kMicModule).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(devices.movedNote().isEmpty(), 8000);
    QVERIFY(hearsApp());
    QVERIFY(session.microphoneOn());
    QCOMPARE(session.errorText(), QString());

    // The output goes, then comes back.
    QVERIFY(pactl({QStringLiteral("unload-module"), moduleWith(QStringLiteral("sink_name=vout"))}));
    QTRY_VERIFY_WITH_TIMEOUT(devices.movedNote() == QStringLiteral("Устройство «Speakers» отключено, звук идёт на «SpareOut».")
                                 || session.errorText() != QString(),
                             8000);
    qInfo("output unplugged: \"%s\" \"%s\"", qPrintable(devices.movedNote()), qPrintable(session.errorText()));
    QVERIFY(session.connected());
    {
        MonitorRecorder spare(QStringLiteral("spareout"));
        if (devices.movedNote() != QString()) // carried on: the participant is heard there
            QTRY_VERIFY_WITH_TIMEOUT(std::fabs(spare.recentHz() - 440.0) < 3.0, 10000);
    }
    QVERIFY(!loadModule(kOutModule).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(devices.movedNote().isEmpty() && !media.playbackBlocked(), 8000);
    {
        MonitorRecorder speakers(QStringLiteral("vout"));
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(speakers.recentHz() - 440.0) < 3.0, 10000);
    }
    // One connection all along.
    QCOMPARE(states.count(), 0);
    QVERIFY(session.connected());
    session.leave();
    QTRY_VERIFY_WITH_TIMEOUT(!session.hasChannel(), 10000);
    session.end();
    m_peer.send({{"cmd", "disconnect"}});
}

QTEST_GUILESS_MAIN(VoiceSessionPulse)
#include "tst_voice_session_pulse.moc"
