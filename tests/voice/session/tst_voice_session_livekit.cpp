// The voice session end to end: the app's voice engine on file audio joins a voice
// channel through the reference service and a real livekit-server; a Python LiveKit
// participant joins the same room. Speech, volume, mute, a server restart and presence.
#include "LiveKitAudioProcessing.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"
#include "TappedMedia.h"
#include "VoiceMedia.h"
#include "VoicePanel.h"
#include "VoiceRoster.h"
#include "VoiceSession.h"
#include "audio_runtime.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "servicekit.h"
#include "speech_fixture.h"

#include "KeyValueStore.h"
#include "Preferences.h"
#include "Host.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Returns the RMS level, in dBFS, of samples begin up to (not including) end of a playback buffer.
// Callers keep begin <= end <= out.size().
double outputDb(const std::vector<int16_t> &out, size_t begin, size_t end)
{
    return dbfs(rmsOf(out.data() + begin, int(end - begin)));
}

} // namespace

// The test starts livekit-server and the reference service once in initTestCase. It then registers
// two users and a community voice channel. The single test slot uses all of this shared state.
class VoiceSessionLiveKit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void joinSpeakHearMuteRestart();

private:
    // Stopped and started again inside the test to imitate a server restart, so cleanup stops
    // whichever instance is running at that point.
    LiveKitTestServer m_livekit;
    // Held by pointer because its arguments need the LiveKit URL, key and secret, which exist only
    // once m_livekit has started.
    std::unique_ptr<testkit::ServiceProcess> m_service;
    testkit::User m_anna, m_boris;
    QString m_community, m_channel;
    // Written under m_dir. Its mix feeds the app's microphone, and its speech track is the
    // reference for the envelope check.
    lumetra::testing::SpeechFixture m_speech;
    QTemporaryDir m_dir;
};

void VoiceSessionLiveKit::initTestCase()
{
    initAudioRuntime();
    QString error;
    // The media server must be up first, because the service is launched with its URL and
    // credentials.
    QVERIFY2(m_livekit.start(&error), qPrintable(error));
    m_service = std::make_unique<testkit::ServiceProcess>(QStringList{
        "--no-rate-limit", "--livekit-url", m_livekit.url(), "--livekit-key", m_livekit.apiKey(),
        "--livekit-secret", m_livekit.apiSecret()});
    QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    testkit::Client c(m_service->api());
    m_anna = testkit::registerUser(c, "anna");
    m_boris = testkit::registerUser(c, "boris");
    m_community = testkit::createCommunity(c, m_anna);
    m_channel = testkit::createChannel(c, m_anna, m_community, "voice", QJsonValue::Null, "Голос");
    // Boris has to be a member of the community to obtain his own voice token for the channel
    // below.
    testkit::addMember(c, m_anna, m_community, m_boris);
    QVERIFY(!m_channel.isEmpty());
    QVERIFY2(lumetra::testing::makeSpeechFixture(m_dir.path(), 25.0, -20.0, m_speech, &error), qPrintable(error));
}

void VoiceSessionLiveKit::cleanupTestCase()
{
    // The service is torn down before the media server, the reverse of the order they were started
    // in.
    m_service.reset();
    m_livekit.stop(-1);
}

void VoiceSessionLiveKit::joinSpeakHearMuteRestart()
{
    // --- the app, as main() builds it ---
    MemorySecretStore secrets;
    ServiceClient client(m_service->api(), secrets);
    // The client acts as anna, so the session's voice token and identity are hers. The participant
    // order checked later relies on this.
    client.setSession(std::make_shared<TokenPair>(TokenPair{m_anna.token, m_anna.refresh}));
    MemoryKeyValueStore store;
    Preferences preferences(&store);
    // The default noise mode, so the published speech below passes through the denoiser.
    QCOMPARE(preferences.noiseMode(), QStringLiteral("strong"));
    NullHost host;
    LiveKitEngine engine;
    LiveKitRoom room(engine);
    LiveKitAudioProcessing processing(engine);
    std::vector<int16_t> input(m_speech.mix.size());
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = int16_t(std::lround(std::clamp(m_speech.mix[i], -1.0f, 1.0f) * 32767.0f));
    // Set by the factory when the media layer builds its engine, so that later the test can read
    // what the mixer played. It stays null until then.
    FileAudioStreams *streams = nullptr;
    TappedMedia media(
        room,
        [&] {
            auto s = std::make_unique<FileAudioStreams>(input, true);
            streams = s.get();
            return std::make_unique<AudioEngine>(std::make_unique<StaticAudioDevices>(), std::move(s));
        },
        &processing,
        [&] {
            // Preferences are read each time the media layer calls this lambda, not captured once.
            return MicrophoneSettings{preferences.microphoneGain(), noiseModeFromString(preferences.noiseMode()),
                                      preferences.noiseStrength()};
        });
    QtClock clock;
    ManualReachability network;
    VoiceSession::Services services{&room, &media, serviceTokenSource(client), &preferences, &host,
                                    &store, &clock, &network};
    VoiceSession session(services);
    VoicePanel panel(session);
    session.start();

    Channel channel;
    channel.id = m_channel;
    channel.name = "Голос";
    channel.kind = ChannelKind::Voice;
    session.join(channel);
    QTRY_VERIFY_WITH_TIMEOUT(session.connected(), 20000);
    QCOMPARE(panel.stateText(), QStringLiteral("В канале"));
    QCOMPARE(session.errorText(), QString());

    // --- the other participant, with its own token from the service ---
    testkit::Client c(m_service->api());
    // Boris gets his token from the service, as any client would, for the same channel anna
    // joined.
    const testkit::Reply token = c.call("POST", "/channels/" + m_channel + "/voice/token", QJsonValue::Undefined,
                                        m_boris.token);
    QCOMPARE(token.status, 200);
    PythonPeer peer;
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    peer.send({{"cmd", "connect"}, {"url", token.obj().value("url")}, {"token", token.obj().value("token")}});
    QVERIFY2(!peer.waitFor("connected", 20000).isEmpty(), qPrintable(peer.stderrText()));
    // Anna is first and boris second in the session's list, and both orders are asserted.
    QTRY_COMPARE_WITH_TIMEOUT(session.participants().size(), 2, 10000);
    QCOMPARE(session.participants().at(0).id, m_anna.id);
    QCOMPARE(session.participants().at(1).id, m_boris.id);

    // --- the roster shows both through the service's presence ---
    VoiceRoster roster;
    // The lambda is called anew on each retry. It fetches presence, groups the entries by channel
    // and keeps only this channel's entries, then reports whether both users are listed.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const testkit::Reply p = c.call("GET", "/communities/" + m_community + "/voice/presence",
                                            QJsonValue::Undefined, m_anna.token);
            QList<VoicePresenceEntry> entries;
            for (const auto &v : p.arr())
                entries.append(VoicePresenceEntry::fromJson(v).value());
            roster.setEntries(VoiceRoster::group(entries).value(m_channel));
            return roster.count() == 2;
        }(),
        10000);
    QStringList names{roster.data(roster.index(0), VoiceRoster::DisplayNameRole).toString(),
                      roster.data(roster.index(1), VoiceRoster::DisplayNameRole).toString()};
    // Sorted so the comparison does not depend on the roster's row order.
    names.sort();
    QCOMPARE(names, (QStringList{m_anna.displayName, m_boris.displayName}));

    // --- speech published in "strong" mode reaches the participant ---
    session.toggleMicrophone();
    QTRY_VERIFY_WITH_TIMEOUT(session.microphoneOn(), 10000);
    QVERIFY(media.pipeline() && media.pipeline()->denoiserReady());
    // More than 50 frames captured means the file audio is flowing before the participant starts
    // recording.
    QTRY_VERIFY_WITH_TIMEOUT(media.frames.load() > 50, 5000);
    peer.send({{"cmd", "record"}, {"identity", m_anna.id}, {"seconds", 5}});
    const QJsonObject recorded = peer.waitFor("recorded", 20000);
    QVERIFY2(!recorded.isEmpty(), qPrintable(peer.stderrText()));
    const auto received = framesFromJson(recorded.value("frames").toArray());
    QVERIFY(received.size() > 300);
    // The source's 10 ms envelope on the capture clock: the file plays from the first
    // captured frame on, looping.
    std::vector<AudioCollector::Frame> sent;
    const double t0 = media.first.load();
    // 480 samples is one 10 ms frame at 48 kHz. A 2400-sample speech track gives frames = 5, so k
    // = 7 maps to f = 2: samples 960..1440 at time t0 + 0.07.
    const size_t frames = m_speech.speech.size() / 480;
    // Expected frames are generated until they cover the last received frame's time plus one
    // frame, so every received frame has a partner.
    for (size_t k = 0; t0 + k * 0.01 < received.back().time + 0.01; ++k) {
        const size_t f = k % frames;
        sent.push_back({t0 + k * 0.01, lumetra::testing::rmsOf(m_speech.speech, f * 480, f * 480 + 480)});
    }
    const EnvelopeMatch match = matchEnvelope(sent, received, 1.0);
    qInfo("speech envelope correlation %.3f at %.0f ms over %d frames", match.correlation,
          match.delaySeconds * 1000, match.pairs);
    QVERIFY2(match.correlation >= 0.7, qPrintable(QString::number(match.correlation)));

    // --- muting gives silence ---
    session.toggleMicrophone();
    QTRY_VERIFY_WITH_TIMEOUT(!session.microphoneOn() && !session.busy(), 5000);
    // Gives the mute time to take effect on the wire before the silent stretch is recorded.
    QTest::qWait(300);
    peer.send({{"cmd", "record"}, {"identity", m_anna.id}, {"seconds", 1.5}});
    const QJsonObject muted = peer.waitFor("recorded", 20000);
    double loudest = 0;
    for (const auto &f : framesFromJson(muted.value("frames").toArray()))
        loudest = std::max(loudest, f.rms);
    // Even the loudest received frame must be below -60 dBFS.
    QVERIFY2(dbfs(loudest) < -60, qPrintable(QString::number(dbfs(loudest))));

    // --- the participant's -20 dBFS tone at 100 % and at 150 % ---
    peer.send({{"cmd", "publish_tone"}, {"freq", 440}, {"dbfs", -20}, {"seconds", 6}});
    QVERIFY(!peer.waitFor("published", 10000).isEmpty());
    QTest::qWait(2000);
    AudioEngine &audio = media.engine();
    // Playback is stopped only while the output buffer is copied, then resumed. The window is 48
    // samples per ms, so 600 ms is 28,800 samples. The result is -200 when fewer samples exist.
    auto levelOverLast = [&](int ms) {
        audio.stopPlayback();
        const std::vector<int16_t> out = streams->output();
        audio.startPlayback();
        const size_t n = size_t(48 * ms);
        return out.size() > n ? outputDb(out, out.size() - n, out.size()) : -200.0;
    };
    QTest::qWait(1000);
    const double at100 = levelOverLast(600);
    session.setVolume(m_boris.id, 150);
    QTest::qWait(1200);
    const double at150 = levelOverLast(600);
    qInfo("tone at the mixer: %.2f dBFS at 100 %%, %.2f dBFS at 150 %%", at100, at150);
    // The participant's -20 dBFS tone must arrive at the mixer within 2 dB of -23 dBFS.
    QVERIFY2(std::abs(at100 - (-23.0)) < 2.0, qPrintable(QString::number(at100)));
    // A gain of 1.5 is 20·log10(1.5) ≈ 3.52 dB, hence 3.5 ± 0.5.
    QVERIFY2(std::abs((at150 - at100) - 3.5) <= 0.5, qPrintable(QString::number(at150 - at100)));

    // --- the media server restarts: "Отключено", then the session rejoins ---
    m_livekit.stop(200);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), RoomConnectionState::Disconnected, 10000);
    QCOMPARE(panel.stateText(), QStringLiteral("Отключено"));
    QVERIFY(session.hasChannel());
    // While the server is down, the session keeps the channel and waits to rejoin rather than
    // dropping it.
    QVERIFY(session.rejoinPending());
    QVERIFY2(m_livekit.start(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(session.connected(), 30000);
    QCOMPARE(panel.stateText(), QStringLiteral("В канале"));
    // The rejoin brings the session back with the microphone off, even though it was left off here
    // anyway.
    QVERIFY(!session.microphoneOn());

    session.leave();
    // leave() is synchronous: the state is Disconnected at once, with no waiting.
    QCOMPARE(session.state(), RoomConnectionState::Disconnected);
    session.end();
}

// Builds the application object and runs the slots in declaration order.
QTEST_MAIN(VoiceSessionLiveKit)
#include "tst_voice_session_livekit.moc"
