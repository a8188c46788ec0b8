/*
 * Runs the LiveKit room against a livekit-server started once for the whole case, with a Python
 * peer started inside each test, and checks connection states, failure signals, audio in both
 * directions, muting, capture backpressure and the engine's audio processing. initTestCase starts
 * the server and creates the shared engine. Each test builds its own LiveKitRoom on that engine,
 * and most tests use a room name of their own so that their peers never meet. join, startPeerIn
 * and publish wrap the signal waits most tests share; they return false instead of failing, so the
 * caller's QVERIFY reports the failure. Audio is judged through 10 ms RMS envelopes: ToneFeeder
 * keeps what it sent, the peer records what it heard, and matchEnvelope or medians over time
 * windows decide. The two audio-processing tests use only the engine, not the server or a peer.
 */
#include "LiveKitEngine.h"
#include "CapturePool.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"

#include "FfiHandle.h"
#include "LiveKitAudioProcessing.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace lumetra;
using namespace lumetra::test;

// The LiveKit room against a real livekit-server, with the Python SDK as the other side.
class TestVoiceRoomLiveKit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Declared first, so QtTest runs it first even though its definition comes last; its check
    // that the engine is loaded after a join follows initTestCase's check that nothing was loaded.
    void connectSeesPeerAndLeaves();
    void connectFailures_data();
    void connectFailures();
    void leaveWhileConnecting();
    void toneReachesPeer();
    void peerToneReachesUs();
    void muteThenUnmute();
    void captureBurstTakesOrDrops();
    void audioProcessingSwitches_data();
    void audioProcessingSwitches();
    void echoCancellerUsesTheFarEnd_data();
    void echoCancellerUsesTheFarEnd();

private:
    // Connects `room` to `roomName` as `identity`; fails the test on error.
    bool join(LiveKitRoom &room, const QString &identity, const QString &roomName);
    bool startPeerIn(PythonPeer &peer, const QString &roomName);
    bool publish(LiveKitRoom &room);

    // Shared by every test, so each test's participants are kept apart only by their room names.
    LiveKitTestServer m_server;
    // Held by pointer so that it can be created after the server starts and released before the
    // server stops.
    std::unique_ptr<LiveKitEngine> m_engine;
};

void TestVoiceRoomLiveKit::initTestCase()
{
    // Registered so that QSignalSpy can store arguments of these enum types and the tests can read
    // them back with value<>().
    qRegisterMetaType<RoomConnectionState>();
    qRegisterMetaType<RoomDisconnectReason>();
    qRegisterMetaType<RoomConnectionQuality>();
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_engine = std::make_unique<LiveKitEngine>();
    // Runs before any test, so no room has touched the engine yet.
    QVERIFY(!m_engine->isLoaded()); // nothing is loaded before the first voice use
}

void TestVoiceRoomLiveKit::cleanupTestCase()
{
    // The engine goes first while the server still runs; stop() with its defaults then sends
    // SIGTERM, a second SIGTERM after 200 ms, and SIGKILL after 10 s more.
    m_engine.reset();
    m_server.stop();
}

bool TestVoiceRoomLiveKit::join(LiveKitRoom &room, const QString &identity, const QString &roomName)
{
    // The spies exist before connectToRoom, so a signal emitted during that call is still caught.
    QSignalSpy connected(&room, &Room::connected);
    QSignalSpy failed(&room, &Room::connectFailed);
    room.connectToRoom(m_server.url(), m_server.token(identity, roomName, identity + " name"));
    // Waits for either outcome, so a failure returns at once instead of running out the 15 s.
    if (!QTest::qWaitFor([&] { return connected.size() + failed.size() > 0; }, 15000)) {
        qWarning() << "connect timed out";
        return false;
    }
    // The failure reason is the first argument of the first emission; it is logged so the caller's
    // failed QVERIFY has context.
    if (!failed.isEmpty())
        qWarning() << "connect failed:" << failed.first().first().toString();
    return !connected.isEmpty();
}

bool TestVoiceRoomLiveKit::startPeerIn(PythonPeer &peer, const QString &roomName)
{
    QString error;
    if (!peer.start(&error)) {
        qWarning().noquote() << error;
        return false;
    }
    // The peer always joins as "peer" with the name "Peer"; the tests look it up by that identity.
    peer.send({{"cmd", "connect"}, {"url", m_server.url()}, {"token", m_server.token("peer", roomName, "Peer")}});
    // Returns only after the peer has connected, so a room joined afterwards already finds it as a
    // remote participant.
    return !peer.waitFor("connected", 15000).isEmpty();
}

bool TestVoiceRoomLiveKit::publish(LiveKitRoom &room)
{
    QSignalSpy published(&room, &Room::localTrackPublished);
    QSignalSpy failed(&room, &Room::microphonePublishFailed);
    room.publishMicrophone(false);
    // The wait's own result is ignored; the return value below decides.
    QTest::qWaitFor([&] { return published.size() + failed.size() > 0; }, 10000);
    if (!failed.isEmpty())
        qWarning() << "publish failed:" << failed.first().first().toString();
    // Needs the published signal and also the room's own view: a track exists and the microphone
    // is enabled.
    return !published.isEmpty() && room.hasMicrophoneTrack() && room.microphoneEnabled();
}

namespace {

// Feeds the room 10 ms frames of a 440 Hz tone in real time on its own thread (as the
// microphone path does), its level given per frame; keeps the envelope it sent.
class ToneFeeder {
public:
    // Starts the thread in the initializer; m_thread is declared after sent and refused, so both
    // are constructed before the thread uses them.
    ToneFeeder(Room &room, std::function<double(int)> level, int frames)
        : m_thread([this, &room, level = std::move(level), frames] { run(room, level, frames); })
    {
    }
    // Joins so the thread never outlives the room or the level function; tests call join() before
    // they read sent or refused.
    ~ToneFeeder() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Written only by the feeder thread and read only after join(); each entry is a send time and
    // that frame's RMS.
    std::vector<AudioCollector::Frame> sent;
    int refused = 0;

private:
    void run(Room &room, const std::function<double(int)> &level, int frames)
    {
        int16_t frame[Room::kCaptureFrameSamples];
        double phase = 0;
        // Phase advance per sample for 440 Hz at the capture rate; the phase carries over between
        // frames, so the tone has no seam at frame borders.
        const double step = 2 * M_PI * 440.0 / Room::kCaptureRate;
        auto next = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            const double amplitude = level(f) * 32767.0;
            for (int i = 0; i < Room::kCaptureFrameSamples; ++i) {
                frame[i] = int16_t(std::lround(amplitude * std::sin(phase)));
                phase += step;
            }
            // Wraps the phase so it stays small and std::sin keeps its precision over hundreds of
            // frames.
            phase = std::fmod(phase, 2 * M_PI);
            // Sleeps to an absolute deadline that advances by exactly 10 ms, so time spent
            // generating a frame does not add up as drift; the first frame goes out at once.
            std::this_thread::sleep_until(next);
            // Stamped just before the hand-over; matchEnvelope compares these times directly with
            // the peer's arrival times.
            sent.push_back({monotonicSeconds(), rmsOf(frame, Room::kCaptureFrameSamples)});
            // A refused frame is counted, not retried, so the feed keeps its real-time pace.
            if (!room.captureFrame(frame))
                ++refused;
            next += std::chrono::milliseconds(10);
        }
    }
    std::thread m_thread;
};

// Half-open window [from, to), so adjacent windows never share a frame.
std::vector<double> rmsBetween(const std::vector<AudioCollector::Frame> &frames, double from, double to)
{
    std::vector<double> out;
    for (const auto &f : frames)
        if (f.time >= from && f.time < to)
            out.push_back(f.rms);
    return out;
}

// Takes a copy to sort; for an even count it returns the upper middle, so {1, 2, 3, 4} gives 3;
// empty input gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

void TestVoiceRoomLiveKit::connectFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("foreignToken");
    // Port 1 on loopback, where nothing listens.
    QTest::newRow("nobody listening") << "ws://127.0.0.1:1" << false;
    // The empty url means the server's own url, filled in below.
    QTest::newRow("token signed with another key") << "" << true;
}

void TestVoiceRoomLiveKit::connectFailures()
{
    QFETCH(QString, url);
    QFETCH(bool, foreignToken);
    if (url.isEmpty())
        url = m_server.url();
    // Replaces everything after the last dot, the signature, with a fixed segment, so the token
    // still parses but its signature does not check out against the server's key.
    const QString token =
        foreignToken ? QString(m_server.token("me", "x")).replace(QRegularExpression("\\.[^.]*$"), ".c2lnbmVk")
                     : m_server.token("me", "x");
    LiveKitRoom room(*m_engine);
    QSignalSpy failed(&room, &Room::connectFailed);
    QSignalSpy connected(&room, &Room::connected);
    QSignalSpy gone(&room, &Room::disconnected);
    QSignalSpy states(&room, &Room::connectionStateChanged);
    room.connectToRoom(url, token);
    // Waits up to 30 s for connectFailed.
    QVERIFY(failed.wait(30000));
    qInfo().noquote() << "connect failed with:" << failed.first().first().toString();
    QVERIFY(!failed.first().first().toString().isEmpty());
    // The reason text must never contain the token.
    QVERIFY(!failed.first().first().toString().contains(token)); // never shown
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    // Exactly two state changes: Connecting, then Disconnected.
    QCOMPARE(states.size(), 2); // connecting, disconnected
    QVERIFY(connected.isEmpty());
    QVERIFY(gone.isEmpty()); // nothing was established, so nothing ended
}

void TestVoiceRoomLiveKit::leaveWhileConnecting()
{
    PythonPeer peer;
    QVERIFY(startPeerIn(peer, "hasty"));
    // Counted before the room exists; after the abandoned connect, the engine's live handles must
    // return to this count.
    const long handlesBefore = FfiHandle::liveCount();
    LiveKitRoom room(*m_engine);
    QSignalSpy connected(&room, &Room::connected);
    QSignalSpy gone(&room, &Room::disconnected);
    room.connectToRoom(m_server.url(), m_server.token("me", "hasty"));
    // Both state changes happen inside the calls, so the leave here comes before the engine has
    // answered the connect.
    QCOMPARE(room.connectionState(), RoomConnectionState::Connecting);
    room.disconnectFromRoom();
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    QCOMPARE(gone.size(), 1);
    // The engine finishes that connect anyway; the room leaves it again at once and
    // reports nothing of it.
    QTest::qWait(2000);
    QVERIFY(connected.isEmpty());
    QCOMPARE(gone.size(), 1);
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    // The handles of the connect that finished after the leave are released again.
    QVERIFY(QTest::qWaitFor([&] { return FfiHandle::liveCount() == handlesBefore; }, 5000));
    // And the same room connects normally right after.
    QVERIFY(join(room, "me", "hasty"));
    // Only the peer is in "hasty", so the fresh connection sees exactly one remote participant.
    QCOMPARE(room.remoteParticipants().size(), 1);
    room.disconnectFromRoom();
}

void TestVoiceRoomLiveKit::toneReachesPeer()
{
    PythonPeer peer;
    QVERIFY(startPeerIn(peer, "tone-out"));
    LiveKitRoom room(*m_engine);
    QVERIFY(join(room, "me", "tone-out"));
    QVERIFY(publish(room));

    // A level pattern of uneven steps (fixed seed), so the envelope has one clear match.
    QRandomGenerator rng(9);
    std::vector<double> levels;
    const double steps[] = {0.0, 0.03, 0.1, 0.3, 0.6};
    // Appends runs of 8 to 32 frames, each run at one of the five levels, until at least 400
    // frames exist, then cuts to exactly 400: four seconds of 10 ms frames.
    while (levels.size() < 400) {
        const double level = steps[rng.bounded(5)];
        const int length = 8 + int(rng.bounded(25));
        levels.insert(levels.end(), std::size_t(length), level);
    }
    levels.resize(400);

    // 5.5 s covers the 300 ms lead, the 4 s of tone and the transport delay.
    peer.send({{"cmd", "record"}, {"identity", "me"}, {"seconds", 5.5}});
    // Lets the peer start recording before the first frame is sent.
    QTest::qWait(300);
    ToneFeeder feeder(room, [&](int f) { return levels[std::size_t(f)]; }, int(levels.size()));
    const QJsonObject recorded = peer.waitFor("recorded", 12000);
    // Joined before sent and refused are read.
    feeder.join();
    QCOMPARE(recorded.value("event").toString(), QString("recorded"));
    QCOMPARE(feeder.refused, 0);

    const auto received = framesFromJson(recorded.value("frames").toArray());
    // Out of 400 frames sent, more than 300 must arrive in the recording.
    QVERIFY2(received.size() > 300, qPrintable(QString::number(received.size())));
    // Tries delays from 0 to 1 s; the best one must correlate at 0.9 or more over more than 300
    // frame pairs.
    const EnvelopeMatch match = matchEnvelope(feeder.sent, received, 1.0);
    qInfo().noquote() << QString("our tone at the peer: envelope correlation %1 over %2 frames, delay %3 ms")
                             .arg(match.correlation, 0, 'f', 3)
                             .arg(match.pairs)
                             .arg(match.delaySeconds * 1000, 0, 'f', 0);
    QVERIFY2(match.correlation >= 0.9, qPrintable(QString::number(match.correlation)));
    QVERIFY(match.pairs > 300);
}

void TestVoiceRoomLiveKit::peerToneReachesUs()
{
    PythonPeer peer;
    QVERIFY(startPeerIn(peer, "tone-in"));
    AudioCollector collector;
    LiveKitRoom room(*m_engine);
    room.setRemoteAudioSink(&collector);
    QSignalSpy subscribed(&room, &Room::remoteAudioSubscribed);
    QSignalSpy unsubscribed(&room, &Room::remoteAudioUnsubscribed);
    QSignalSpy speakers(&room, &Room::activeSpeakersChanged);
    QVERIFY(join(room, "me", "tone-in"));

    // A 440 Hz tone with a -20 dBFS peak, for 2.5 s.
    peer.send({{"cmd", "publish_tone"}, {"freq", 440}, {"dbfs", -20}, {"seconds", 2.5}});
    // The first argument of remoteAudioSubscribed is the identity of the publisher.
    QVERIFY(QTest::qWaitFor([&] { return !subscribed.isEmpty(); }, 10000));
    QCOMPARE(subscribed.first().at(0).toString(), QString("peer"));
    // value(0) returns a default-constructed entry when the list is empty, so this check fails
    // instead of crashing.
    QVERIFY(room.remoteParticipants().value(0).microphoneEnabled);
    QVERIFY(!peer.waitFor("tone_done", 15000).isEmpty());

    // The steady part: skip the first half second of the track.
    const auto frames = collector.frames("peer");
    QVERIFY(frames.size() > 150);
    // Measures from 0.5 s to 2.0 s after the first received frame.
    const double start = frames.front().time + 0.5;
    std::vector<double> steady = rmsBetween(frames, start, start + 1.5);
    QVERIFY(steady.size() > 100);
    // The median ignores a few odd frames at the window's edges.
    const double level = dbfs(median(steady));
    // A sine with peak -20 dBFS has an RMS of -23 dBFS.
    qInfo().noquote() << QString("peer tone here: %1 dBFS RMS at %2 Hz").arg(level, 0, 'f', 1).arg(collector.lastRate());
    QVERIFY2(level > -26 && level < -20, qPrintable(QString::number(level)));
    QCOMPARE(collector.lastRate(), Room::kCaptureRate);

    // Its pitch, from zero crossings over the same second and a half.
    const auto samples = collector.samples("peer");
    // Starts a quarter of the way into the samples and counts sign changes over one second's worth
    // of them.
    const std::size_t from = samples.size() / 4;
    const std::size_t count = std::size_t(Room::kCaptureRate * 1.0);
    QVERIFY(samples.size() > from + count);
    int crossings = 0;
    for (std::size_t i = from + 1; i < from + count; ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    // A sine changes sign twice per cycle, so 440 Hz gives about 880 changes per second; halved,
    // it must lie within 10 Hz of 440.
    QVERIFY2(std::abs(crossings / 2.0 - 440.0) < 10, qPrintable(QString::number(crossings / 2.0)));

    // While the peer spoke it was an active speaker.
    bool peerSpoke = false;
    // Looks through every activeSpeakersChanged emission for one whose list names the peer.
    for (const auto &emission : speakers)
        peerSpoke = peerSpoke || emission.first().toStringList().contains("peer");
    QVERIFY(peerSpoke);
    // After the tone ends, the list is either empty again or still only the peer.
    QVERIFY(room.activeSpeakers().isEmpty() || room.activeSpeakers() == QStringList{"peer"});

    // When the peer leaves, its track is unsubscribed with its identity as the first argument.
    peer.send({{"cmd", "disconnect"}});
    QVERIFY(QTest::qWaitFor([&] { return !unsubscribed.isEmpty(); }, 10000));
    QCOMPARE(unsubscribed.first().at(0).toString(), QString("peer"));
}

void TestVoiceRoomLiveKit::muteThenUnmute()
{
    PythonPeer peer;
    QVERIFY(startPeerIn(peer, "mute"));
    LiveKitRoom room(*m_engine);
    QVERIFY(join(room, "me", "mute"));
    // Created after join, so only the mute and unmute below are counted.
    QSignalSpy muted(&room, &Room::trackMuted);
    QSignalSpy unmuted(&room, &Room::trackUnmuted);
    QSignalSpy quality(&room, &Room::connectionQualityChanged);
    QVERIFY(publish(room));

    peer.send({{"cmd", "record"}, {"identity", "me"}, {"seconds", 5.5}});
    QTest::qWait(300);
    // A steady level of 0.3 for 500 frames: 5 s of tone at about -13.5 dBFS RMS (0.3 / √2).
    ToneFeeder feeder(room, [](int) { return 0.3; }, 500);
    // The mute comes about 2 s into the recording and lasts 1.5 s; the window after unmute ends
    // near 5.1 s, inside the 5.5 s recording.
    QTest::qWait(1700);
    const double mutedAt = monotonicSeconds();
    room.setMicrophoneMuted(true);
    // Muting shows at once: the microphone is disabled, but the track stays published and
    // trackMuted has fired once.
    QVERIFY(!room.microphoneEnabled());
    QVERIFY(room.hasMicrophoneTrack());
    QCOMPARE(muted.size(), 1);
    QTest::qWait(1500);
    const double unmutedAt = monotonicSeconds();
    room.setMicrophoneMuted(false);
    QVERIFY(room.microphoneEnabled());
    QCOMPARE(unmuted.size(), 1);
    const QJsonObject recorded = peer.waitFor("recorded", 12000);
    feeder.join();
    QCOMPARE(recorded.value("event").toString(), QString("recorded"));

    const auto frames = framesFromJson(recorded.value("frames").toArray());
    // The muted window skips its first 0.4 s and the window after unmute starts 0.6 s late,
    // leaving time for audio already in flight.
    const double before = median(rmsBetween(frames, mutedAt - 1.0, mutedAt));
    const std::vector<double> during = rmsBetween(frames, mutedAt + 0.4, unmutedAt);
    const double after = median(rmsBetween(frames, unmutedAt + 0.6, unmutedAt + 1.6));
    // The loudest muted frame rather than the median, so any single frame above -50 dBFS fails the
    // test.
    const double loudestWhileMuted = during.empty() ? 0 : *std::max_element(during.begin(), during.end());
    qInfo().noquote() << QString("at the peer: %1 dBFS before mute, at most %2 dBFS muted, %3 dBFS after unmute")
                             .arg(dbfs(before), 0, 'f', 1)
                             .arg(dbfs(loudestWhileMuted), 0, 'f', 1)
                             .arg(dbfs(after), 0, 'f', 1);
    QVERIFY(dbfs(before) > -20);
    QVERIFY(dbfs(loudestWhileMuted) < -50);
    QVERIFY(dbfs(after) > -20);

    // The server rates our link every few seconds (on loopback: excellent or good).
    QTest::qWaitFor([&] {
        return std::any_of(quality.begin(), quality.end(), [](const QList<QVariant> &e) { return e.at(1).toString() == "me"; });
    }, 8000);
    QStringList ratings;
    for (const auto &emission : quality)
        if (emission.at(1).toString() == "me")
            ratings << qualityName(emission.at(0).value<RoomConnectionQuality>());
    qInfo().noquote() << "our link as the server rated it:" << ratings.join(", ");
    QVERIFY(!ratings.isEmpty());
    // The latest rating, as the room reports it now, must be Excellent or Good.
    QVERIFY(room.localConnectionQuality() == RoomConnectionQuality::Excellent
            || room.localConnectionQuality() == RoomConnectionQuality::Good);
}

void TestVoiceRoomLiveKit::captureBurstTakesOrDrops()
{
    LiveKitRoom room(*m_engine);
    const int16_t frame[Room::kCaptureFrameSamples] = {};
    // With nothing connected or published, captureFrame refuses the frame.
    QVERIFY(!room.captureFrame(frame)); // nothing published: dropped
    QVERIFY(join(room, "me", "burst"));
    // Connected but not yet published still refuses the frame.
    QVERIFY(!room.captureFrame(frame));
    QVERIFY(publish(room));
    // The earlier refusals may already be counted, so only the increase from here is compared.
    const quint64 droppedBefore = room.capturedFramesDropped();

    // A second of audio at once: each frame is either handed over or dropped, never
    // waited for. The engine thread frees slots while the burst runs (its queue's
    // frames are answered at once), so how many of the 100 fit depends on scheduling:
    // at least the pool's worth.
    int accepted = 0;
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 100; ++i)
        accepted += room.captureFrame(frame);
    const qint64 tookMs = burst.elapsed();
    const quint64 dropped = room.capturedFramesDropped() - droppedBefore;
    qInfo().noquote() << QString("burst of 100 frames in %1 ms: %2 taken, %3 dropped").arg(tookMs).arg(accepted).arg(dropped);
    QVERIFY(accepted >= CapturePool::kSlots);
    // Every frame of the burst is either taken or counted as dropped; none is lost silently.
    QCOMPARE(quint64(accepted) + dropped, quint64(100));

    // Once played out, every buffer is free again.
    QTest::qWait(1500);
    // After 1.5 s of play-out, ten frames in a row must all be taken.
    for (int i = 0; i < 10; ++i)
        QVERIFY(room.captureFrame(frame));
    room.disconnectFromRoom();
    // After leaving, frames are refused again.
    QVERIFY(!room.captureFrame(frame));
}

void TestVoiceRoomLiveKit::audioProcessingSwitches_data()
{
    QTest::addColumn<bool>("noiseSuppression");
    // Attenuation is the input level minus the output level in dB, so positive means quieter.
    QTest::addColumn<double>("minAttenuationDb");
    QTest::addColumn<double>("maxAttenuationDb");
    // Steady white noise at -30 dBFS RMS, measured over the last of 3 seconds.
    QTest::newRow("all off: passes unchanged") << false << -0.5 << 0.5;
    QTest::newRow("noise suppression: noise removed") << true << 10.0 << 200.0;
}

void TestVoiceRoomLiveKit::audioProcessingSwitches()
{
    QFETCH(bool, noiseSuppression);
    QFETCH(double, minAttenuationDb);
    QFETCH(double, maxAttenuationDb);

    LiveKitAudioProcessing apm(*m_engine);
    AudioProcessing::Switches switches;
    switches.noiseSuppression = noiseSuppression;
    QVERIFY(apm.configure(switches));
    QCOMPARE(apm.switches(), switches);

    QRandomGenerator rng(4);
    // 10^(-1.5) × 32767 ≈ 1036. The sum of 12 uniforms on [-0.5, 0.5) has variance 1, so v × sigma
    // has an RMS of about 1036, which is -30 dBFS.
    const double sigma = std::pow(10.0, -30.0 / 20.0) * 32767.0;
    double inSum = 0, outSum = 0;
    int16_t frame[AudioProcessing::kFrameSamples];
    int16_t silence[AudioProcessing::kFrameSamples] = {};
    for (int f = 0; f < 300; ++f) {
        for (int16_t &s : frame) {
            // Sum of uniforms: close enough to Gaussian for a noise floor.
            double v = 0;
            for (int k = 0; k < 12; ++k)
                v += rng.generateDouble() - 0.5;
            s = int16_t(std::clamp(v * sigma, -32767.0, 32767.0));
        }
        const double in = rmsOf(frame, AudioProcessing::kFrameSamples);
        // Silence goes in as playback for every frame, in step with capture, so noise suppression
        // alone is measured.
        QVERIFY(apm.processPlayback(silence));
        QVERIFY(apm.processCapture(frame));
        // Frames 200 to 299, the last second, after the processing has settled; processCapture
        // rewrote frame in place, so its RMS now is the output.
        if (f >= 200) {
            inSum += in * in;
            const double out = rmsOf(frame, AudioProcessing::kFrameSamples);
            outSum += out * out;
        }
    }
    // Power is averaged over the 100 frames before conversion to dB.
    const double attenuation = dbfs(std::sqrt(inSum / 100)) - dbfs(std::sqrt(outSum / 100));
    qInfo().noquote() << QString("audio processing attenuates white noise by %1 dB").arg(attenuation, 0, 'f', 1);
    QVERIFY2(attenuation >= minAttenuationDb && attenuation <= maxAttenuationDb, qPrintable(QString::number(attenuation)));
}

void TestVoiceRoomLiveKit::echoCancellerUsesTheFarEnd_data()
{
    QTest::addColumn<bool>("feedFarEnd");
    QTest::addColumn<double>("minAttenuationDb");
    QTest::addColumn<double>("maxAttenuationDb");
    // The microphone hears only the echo of what is played (20 ms later, 6 dB down).
    QTest::newRow("playback fed as far end: echo removed") << true << 20.0 << 200.0;
    QTest::newRow("far end not fed: echo passes") << false << -3.0 << 10.0;
}

void TestVoiceRoomLiveKit::echoCancellerUsesTheFarEnd()
{
    QFETCH(bool, feedFarEnd);
    QFETCH(double, minAttenuationDb);
    QFETCH(double, maxAttenuationDb);

    LiveKitAudioProcessing apm(*m_engine);
    AudioProcessing::Switches switches;
    switches.echoCancellation = true;
    QVERIFY(apm.configure(switches));
    // 20 ms matches the two-frame delay of the echo built below.
    apm.setStreamDelayMs(20);

    constexpr int n = AudioProcessing::kFrameSamples;
    constexpr int delayFrames = 2;
    QRandomGenerator rng(21);
    std::vector<std::array<int16_t, n>> played;
    int16_t silence[n] = {};
    double inSum = 0, outSum = 0;
    const int frames = 500; // 5 s; the last second is measured
    for (int f = 0; f < frames; ++f) {
        std::array<int16_t, n> far{};
        for (int16_t &x : far)
            x = int16_t(std::lround((rng.generateDouble() * 2 - 1) * 8000));
        played.push_back(far);
        // Without the far end the canceller gets silence as its reference, so it has nothing to
        // remove.
        QVERIFY(apm.processPlayback(feedFarEnd ? far.data() : silence));
        int16_t near[n] = {};
        if (f >= delayFrames)
            for (int i = 0; i < n; ++i)
                near[i] = int16_t(played[std::size_t(f - delayFrames)][std::size_t(i)] / 2);
        const double in = rmsOf(near, n);
        QVERIFY(apm.processCapture(near));
        // The last 100 frames, 400 to 499, after the canceller has had four seconds to adapt.
        if (f >= frames - 100) {
            inSum += in * in;
            const double out = rmsOf(near, n);
            outSum += out * out;
        }
    }
    const double attenuation = dbfs(std::sqrt(inSum / 100)) - dbfs(std::sqrt(outSum / 100));
    qInfo().noquote() << QString("echo attenuated by %1 dB").arg(attenuation, 0, 'f', 1);
    QVERIFY2(attenuation >= minAttenuationDb && attenuation <= maxAttenuationDb, qPrintable(QString::number(attenuation)));
}

void TestVoiceRoomLiveKit::connectSeesPeerAndLeaves()
{
    PythonPeer peer;
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    // A name in Cyrillic letters and a metadata string, which must reach RemoteParticipantInfo
    // unchanged.
    peer.send({{"cmd", "connect"}, {"url", m_server.url()},
               {"token", m_server.token("peer", "hall", "Пётр", "mega_admin")}});
    // On failure, shows the last 2000 characters of the peer's stderr.
    QVERIFY2(!peer.waitFor("connected", 15000).isEmpty(), qPrintable(peer.stderrText().right(2000)));

    LiveKitRoom room(*m_engine);
    QSignalSpy states(&room, &Room::connectionStateChanged);
    QSignalSpy gone(&room, &Room::disconnected);
    QVERIFY(join(room, "me", "hall"));
    // The first join has loaded the engine.
    QVERIFY(m_engine->isLoaded());

    QCOMPARE(room.connectionState(), RoomConnectionState::Connected);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).first().value<RoomConnectionState>(), RoomConnectionState::Connecting);
    QCOMPARE(states.at(1).first().value<RoomConnectionState>(), RoomConnectionState::Connected);
    QCOMPARE(room.localIdentity(), QString("me"));
    const QList<RemoteParticipantInfo> expected{{"peer", "Пётр", "mega_admin", false}};
    QCOMPARE(room.remoteParticipants(), expected);
    QVERIFY(!room.hasMicrophoneTrack());
    // The match on identity skips any earlier participant_connected event for someone else.
    QVERIFY(!peer.waitFor("participant_connected", 10000, [](const QJsonObject &e) {
                     return e["identity"].toString() == "me";
                 }).isEmpty());

    room.disconnectFromRoom();
    // Leaving completes inside the call: Disconnected, one disconnected signal with
    // ClientInitiated, and the participant list cleared.
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone.first().first().value<RoomDisconnectReason>(), RoomDisconnectReason::ClientInitiated);
    QVERIFY(room.remoteParticipants().isEmpty());
    // The peer must also see "me" leave.
    QVERIFY(!peer.waitFor("participant_disconnected", 10000, [](const QJsonObject &e) {
                     return e["identity"].toString() == "me";
                 }).isEmpty());
    // A second leave does nothing.
    room.disconnectFromRoom();
    QCOMPARE(gone.size(), 1);
}

// Runs with a plain core application, with no display; its event loop drives the signal spies and
// waits.
QTEST_GUILESS_MAIN(TestVoiceRoomLiveKit)
#include "tst_voice_room_livekit.moc"
