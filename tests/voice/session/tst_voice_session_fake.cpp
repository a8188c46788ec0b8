// The voice session's rules on FakeRoom: joining and switching channels, leaving,
// rejoining, volumes, deafen, push-to-talk, global hotkeys, devices and the session's end.
#include "VoiceSessionFixture.h"

#include "VoicePanel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace lumetra;
using namespace lumetra::test;


// Qt Test class: each private slot is one test, and a slot ending in _data supplies the rows that
// QFETCH reads in the test of the same name. Each test builds its own SessionFixture, so no state
// carries from one test to the next.
class VoiceSessionFake : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls initTestCase once, before the first test, so every fixture below runs with the
    // audio runtime already set up.
    void initTestCase() { initAudioRuntime(); }

    void secondChannelAsksTokenFirst_data();
    void secondChannelAsksTokenFirst();
    void sameChannelAndBusyJoinsAreDropped();
    void leaveWhileJoinWaitsForToken();
    void rejoinAfterReasons_data();
    void rejoinAfterReasons();
    void threeRejoinsWithNewTokensThenStop();
    void refusedRejoinTokenStops_data();
    void refusedRejoinTokenStops();
    void offlineHoldsRejoinUntilOnline();
    void storedVolumes_data();
    void storedVolumes();
    void volumeOfHundredRemovesMember();
    void deafenAcrossChannels();
    void remoteAudioByTrack();
    void microphonePublishedOnceThenMuted();
    void captureRestartKeepsMute();
    void captureFailsMidCallAndRecovers_data();
    void captureFailsMidCallAndRecovers();
    void microphoneFailuresInRussian();
    void connectFailuresInRussian_data();
    void connectFailuresInRussian();
    void vanishedOutputFallsBackToDefault();
    void pushToTalkQuickPressesEndMuted();
    void pushToTalkHoldLimit();
    void pushToTalkHostFailures_data();
    void pushToTalkHostFailures();
    void pushToTalkWindowKeysWithoutHost();
    void trayMicrophoneToggleLeavesPushToTalk_data();
    void trayMicrophoneToggleLeavesPushToTalk();
    void hotkeysFollowConnectionAndRecording();
    void takenHotkeyReported();
    void devicesSelectorsAndAlign();
    void unpluggedDeviceCarriedOnIsNamed();
    void panelTexts();
    void sessionEnd();
};

// The single column chooses whether the desk refuses the second channel's token request or answers
// it.
void VoiceSessionFake::secondChannelAsksTokenFirst_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("token given") << false;
    QTest::newRow("token refused") << true;
}

// Switching channels must fetch the new token before leaving the old room. A refused token leaves
// the user in channel a with the desk's message. A granted one disconnects exactly once, connects
// with token-b and reports channel b while still Connecting.
void VoiceSessionFake::secondChannelAsksTokenFirst()
{
    QFETCH(bool, refused);
    SessionFixture f;
    f.connect(voiceChannel("a", "Альфа"), "token-a");
    QCOMPARE(f.session->channelName(), QStringLiteral("Альфа"));
    QVERIFY(f.session->connected());
    // Taken after the first connect, so only disconnects caused by the switch are counted.
    const int leftBefore = f.room.disconnectCalls;

    f.session->join(voiceChannel("b", "Бета"));
    QCOMPARE(f.desk.lastChannel(), QStringLiteral("b"));
    // Still in the first channel while the token is on its way.
    QVERIFY(f.session->connected());
    QCOMPARE(f.room.disconnectCalls, leftBefore);
    if (refused) {
        // The desk's own text is shown unchanged here, unlike engine connect failures, which are
        // mapped to fixed texts (see connectFailuresInRussian).
        f.desk.fail(403, "Нет доступа к каналу.");
        QVERIFY(f.session->connected());
        QCOMPARE(f.session->channelId(), QStringLiteral("a"));
        QCOMPARE(f.room.disconnectCalls, leftBefore);
        QCOMPARE(f.session->errorText(), QStringLiteral("Нет доступа к каналу."));
        QVERIFY(!f.session->busy());
        return;
    }
    f.desk.answer("token-b");
    // One more disconnect than before: the old room is left only now that the new token is here.
    QCOMPARE(f.room.disconnectCalls, leftBefore + 1);
    QCOMPARE(f.room.lastToken, QStringLiteral("token-b"));
    // channelId already names b while the state is Connecting, before simulateConnected.
    QCOMPARE(f.session->state(), RoomConnectionState::Connecting);
    QCOMPARE(f.session->channelId(), QStringLiteral("b"));
    f.room.simulateConnected("me");
    QVERIFY(f.session->connected());
    QCOMPARE(f.session->errorText(), QString());
}

// A join to the current channel sends no token request, and a join made while another join waits
// for its token is ignored.
void VoiceSessionFake::sameChannelAndBusyJoinsAreDropped()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.session->join(voiceChannel("a", "A"));
    // The single request is the one made by f.connect, so the second join of a added none.
    QCOMPARE(f.desk.requests.size(), 1);

    f.session->join(voiceChannel("b", "B"));
    f.session->join(voiceChannel("c", "C")); // dropped: a join is running
    QCOMPARE(f.desk.requests.size(), 2);
    QCOMPARE(f.desk.lastChannel(), QStringLiteral("b"));
}

// Leaving while the token request is outstanding must make its late answer harmless: no connect,
// no error, no channel and not busy.
void VoiceSessionFake::leaveWhileJoinWaitsForToken()
{
    SessionFixture f;
    f.session->join(voiceChannel("a", "A"));
    QVERIFY(f.session->busy());
    f.session->leave();
    f.desk.answer("late");
    QCOMPARE(f.room.connectCalls, 0);
    QCOMPARE(f.session->errorText(), QString());
    QVERIFY(!f.session->hasChannel());
    QVERIFY(!f.session->busy());
}

// Rows state which disconnect reasons schedule an automatic rejoin: the three transient ones do,
// while removal, duplicate identity, Unknown and room deletion do not.
void VoiceSessionFake::rejoinAfterReasons_data()
{
    QTest::addColumn<RoomDisconnectReason>("reason");
    QTest::addColumn<bool>("rejoins");
    QTest::newRow("signal close") << RoomDisconnectReason::SignalClose << true;
    QTest::newRow("state mismatch") << RoomDisconnectReason::StateMismatch << true;
    QTest::newRow("server shutdown") << RoomDisconnectReason::ServerShutdown << true;
    QTest::newRow("removed") << RoomDisconnectReason::ParticipantRemoved << false;
    QTest::newRow("duplicate identity") << RoomDisconnectReason::DuplicateIdentity << false;
    QTest::newRow("engine gave up") << RoomDisconnectReason::Unknown << false;
    QTest::newRow("room closed") << RoomDisconnectReason::RoomDeleted << false;
}

// After any drop the channel is kept for the panel's reconnect button. Only the rejoining reasons
// leave a timer due in 1000 ms. After 10 s, requests holds the connect's token request plus at
// most one rejoin request, since that request is never answered.
void VoiceSessionFake::rejoinAfterReasons()
{
    QFETCH(RoomDisconnectReason, reason);
    QFETCH(bool, rejoins);
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.room.simulateDisconnected(reason);
    QCOMPARE(f.session->state(), RoomConnectionState::Disconnected);
    QVERIFY(f.session->hasChannel()); // the panel offers to reconnect
    QCOMPARE(f.session->rejoinPending(), rejoins);
    // The test expects nextIn() to be -1 when no rejoin is scheduled.
    QCOMPARE(f.clock.nextIn(), rejoins ? 1000 : -1);
    f.clock.advance(10000);
    QCOMPARE(f.desk.requests.size(), rejoins ? 2 : 1);
}

// Rejoin backoff doubles (1 s, 2 s, 4 s) and each attempt asks the desk for a new token. The first
// two fail in the engine, and the third fails at the desk. After that no fourth attempt comes. A
// drop turns the microphone off and empties the participant list.
void VoiceSessionFake::threeRejoinsWithNewTokensThenStop()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1", {{"bob", "Bob", "", true}});
    // Deafen and microphone are both on before the drop so the end of the test can show that
    // deafen survives a rejoin while the microphone does not.
    f.session->toggleDeafen();
    f.session->toggleMicrophone();
    QVERIFY(f.session->microphoneOn());
    f.room.simulateDisconnected(RoomDisconnectReason::ServerShutdown);
    QVERIFY(!f.session->microphoneOn());
    QCOMPARE(f.session->participants().size(), 0);

    // 1, 2 and 4 seconds, each attempt with a fresh token.
    const int delays[] = {1000, 2000, 4000};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Advancing one millisecond short of the delay, then the last one, proves the attempt
        // starts exactly at the delay and not before.
        f.clock.advance(delays[attempt] - 1);
        QCOMPARE(f.desk.waiting(), 0);
        f.clock.advance(1);
        QCOMPARE(f.desk.waiting(), 1);
        // rejoinAttempts counts attempts started, including failed ones: 1, 2, then 3.
        QCOMPARE(f.session->rejoinAttempts(), attempt + 1);
        if (attempt < 2) {
            f.desk.answer(QStringLiteral("rejoin-%1").arg(attempt));
            QCOMPARE(f.room.lastToken, QStringLiteral("rejoin-%1").arg(attempt));
            // The engine failure is shown with the fixed unreachable text, not with the engine's
            // words.
            f.room.simulateConnectFailed("could not reach the server");
            QCOMPARE(f.session->errorText(), QStringLiteral("Голосовой сервер недоступен."));
        } else {
            // The third attempt's token is refused with 502. The expectations below show that
            // nothing follows it, even 60 s later.
            f.desk.fail(502, "Сервер недоступен.");
        }
    }
    f.clock.advance(60000);
    QCOMPARE(f.desk.waiting(), 0);
    // 4 requests: the first connect's plus one for each of the three rejoin attempts.
    QCOMPARE(f.desk.requests.size(), 4);

    // The reconnect button is a plain join: it starts again, and the rejoin ends well.
    f.session->reconnect();
    f.desk.answer("fresh");
    f.room.simulateConnected("me");
    QVERIFY(f.session->connected());
    // A successful connect resets the attempt counter to 0.
    QCOMPARE(f.session->rejoinAttempts(), 0);
    QVERIFY(!f.session->microphoneOn());
    QVERIFY(f.session->deafened());
}

// Rows give the desk's refusal status for a rejoin token. Only 401 is expected to raise
// sessionExpired.
void VoiceSessionFake::refusedRejoinTokenStops_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expired");
    QTest::newRow("401") << 401 << true;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("404") << 404 << false;
}

// A refused rejoin token ends rejoining at once. No timer stays pending, no further request is
// made, the channel name is kept and the desk's text is shown. sessionExpired is emitted only for
// the 401 row.
void VoiceSessionFake::refusedRejoinTokenStops()
{
    QFETCH(int, status);
    QFETCH(bool, expired);
    SessionFixture f;
    QSignalSpy expiredSpy(f.session.get(), &VoiceSession::sessionExpired);
    f.connect(voiceChannel("a", "Альфа"), "t1");
    f.room.simulateDisconnected(RoomDisconnectReason::SignalClose);
    // 1000 ms is the first rejoin delay after SignalClose, so this starts the attempt whose token
    // request is refused next.
    f.clock.advance(1000);
    f.desk.fail(status, "Отказано.");
    QVERIFY(!f.session->rejoinPending());
    // pending() counts scheduled clock callbacks; 0 means no further rejoin was scheduled.
    QCOMPARE(f.clock.pending(), 0);
    f.clock.advance(60000);
    QCOMPARE(f.desk.requests.size(), 2);
    QCOMPARE(f.session->channelName(), QStringLiteral("Альфа"));
    QCOMPARE(f.session->state(), RoomConnectionState::Disconnected);
    QCOMPARE(f.session->errorText(), QStringLiteral("Отказано."));
    QCOMPARE(expiredSpy.size(), expired ? 1 : 0);
}

// While the network reports offline, a drop schedules nothing. Going online schedules the first
// rejoin after the usual 1000 ms, and 30 s spent offline do not shorten it.
void VoiceSessionFake::offlineHoldsRejoinUntilOnline()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.network.setOnline(false);
    f.room.simulateDisconnected(RoomDisconnectReason::ServerShutdown);
    // No timer at all is pending, not merely a later one.
    QCOMPARE(f.clock.pending(), 0);
    f.clock.advance(30000);
    QCOMPARE(f.desk.waiting(), 0);
    f.network.setOnline(true);
    QCOMPARE(f.clock.nextIn(), 1000);
    f.clock.advance(1000);
    QCOMPARE(f.desk.waiting(), 1);
}

// Rows seed the stored per-member volume percents. The expected values show that 250 is capped at
// 200, -5 is raised to 0, and a string, null, bool or object falls back to 100. Text that is not a
// JSON object (broken JSON or an array) makes every member 100.
void VoiceSessionFake::storedVolumes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<double>("alice");
    QTest::addColumn<double>("bob");
    QTest::addColumn<double>("carol");
    QTest::newRow("250, text, -5") << QByteArray(R"({"alice":250,"bob":"loud","carol":-5})") << 200.0 << 100.0 << 0.0;
    QTest::newRow("plain values") << QByteArray(R"({"alice":35.5,"bob":100,"carol":180})") << 35.5 << 100.0 << 180.0;
    QTest::newRow("not json") << QByteArray("{alice: 50") << 100.0 << 100.0 << 100.0;
    QTest::newRow("array") << QByteArray("[50, 60]") << 100.0 << 100.0 << 100.0;
    QTest::newRow("null and bool") << QByteArray(R"({"alice":null,"bob":true,"carol":{}})") << 100.0 << 100.0 << 100.0;
}

void VoiceSessionFake::storedVolumes()
{
    QFETCH(QByteArray, stored);
    QFETCH(double, alice);
    QFETCH(double, bob);
    QFETCH(double, carol);
    SessionFixture f(true, stored);
    f.connect(voiceChannel("a", "A"), "t1");
    const QList<std::pair<QString, double>> expected{{"alice", alice}, {"bob", bob}, {"carol", carol}};
    // Each member's track is announced only after its volume is checked, so gainOf reads the gain
    // applied at track arrival.
    for (const auto &[who, percent] : expected) {
        QCOMPARE(f.session->volume(who), percent);
        f.room.simulateRemoteAudio(who, "TR_" + who, true);
        QCOMPARE(f.media->gainOf(who), float(percent / 100.0));
    }
}

// Setting a member back to 100 removes its entry from storage, and any other value adds or
// replaces one. Here alice's 40 is dropped, bob's 150 is kept, and dave is added with 120, even
// though dave was never stored before.
void VoiceSessionFake::volumeOfHundredRemovesMember()
{
    SessionFixture f(true, R"({"alice":40,"bob":150})");
    f.session->setVolume("alice", 100);
    f.session->setVolume("dave", 120);
    // Compared as QJsonObject so the key order of the stored text does not matter.
    const QJsonObject stored = QJsonDocument::fromJson(f.store.values.value("lumetra.volumes.v1")).object();
    QCOMPARE(stored, (QJsonObject{{"bob", 150}, {"dave", 120}}));
}

// A participant with two audio tracks: each track's audio goes to its own stream, also
// after the other track ends (not both into the participant's newest stream).
void VoiceSessionFake::remoteAudioByTrack()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1", {{"bob", "Bob", "", true}});
    f.room.simulateRemoteAudio("bob", "TR_1", true);
    f.room.simulateRemoteAudio("bob", "TR_2", true);
    f.media->engine().stopPlayback(); // nothing drains the streams meanwhile
    // The two buffers have different sample counts (480 and 960), so each buffered count shows
    // which track's audio landed in which stream.
    const std::vector<int16_t> first(480, 1000), second(960, -1000);
    f.room.sink()->onRemoteAudio("bob", "TR_1", first.data(), 480, kSampleRate, 1);
    f.room.sink()->onRemoteAudio("bob", "TR_2", second.data(), 960, kSampleRate, 1);
    // bufferedOf counts samples, and nothing plays them out because playback was stopped above.
    QCOMPARE(f.media->bufferedOf("TR_1"), size_t(480));
    QCOMPARE(f.media->bufferedOf("TR_2"), size_t(960));

    // Once TR_2 ends, its late audio is dropped and TR_1 keeps its own stream. TR_1 then holds 480
    // + 480 = 960 samples, while TR_2 holds 0 and is gone from remoteTracks.
    f.room.simulateRemoteAudio("bob", "TR_2", false);
    f.room.sink()->onRemoteAudio("bob", "TR_2", second.data(), 960, kSampleRate, 1);
    f.room.sink()->onRemoteAudio("bob", "TR_1", first.data(), 480, kSampleRate, 1);
    QCOMPARE(f.media->bufferedOf("TR_1"), size_t(960));
    QCOMPARE(f.media->bufferedOf("TR_2"), size_t(0));
    QCOMPARE(f.media->remoteTracks(), QStringList{"TR_1"});
}

// Deafening sets every remote gain to 0 whatever the stored volume, and the state carries over a
// channel switch to tracks that arrive later. Undeafening restores the member's volume, which is
// 1.0 for carol since she has no stored percent.
void VoiceSessionFake::deafenAcrossChannels()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1", {{"bob", "Bob", "", true}});
    f.room.simulateRemoteAudio("bob", "TR_1", true);
    f.session->setVolume("bob", 150);
    // setVolume(bob, 150) gives a gain of 150 / 100 = 1.5.
    QCOMPARE(f.media->gainOf("bob"), 1.5f);
    f.session->toggleDeafen();
    QCOMPARE(f.media->gainOf("bob"), 0.0f);
    // Tray state is checked only after settle(), so the test does not rely on the tray being told
    // at once.
    f.settle();
    QVERIFY(f.host.tray.deaf);

    f.session->join(voiceChannel("b", "B"));
    f.desk.answer("t2");
    // gainOf gives -1 for a member with no stream.
    QCOMPARE(f.media->gainOf("bob"), -1.0f); // the old track went with the old room
    f.room.simulateConnected("me", {{"carol", "Carol", "", true}});
    f.room.simulateRemoteAudio("carol", "TR_2", true);
    QVERIFY(f.session->deafened());
    QCOMPARE(f.media->gainOf("carol"), 0.0f);
    f.settle();
    QVERIFY(f.host.tray.connected);
    QVERIFY(f.host.tray.deaf);

    f.session->toggleDeafen();
    QCOMPARE(f.media->gainOf("carol"), 1.0f);
}

// The first microphone switch-on publishes one unmuted track; later toggles reuse that track
// without publishing again. After a reconnect, a publish that fails leaves the microphone off,
// capture closed, the call connected and the fixed microphone error shown.
void VoiceSessionFake::microphonePublishedOnceThenMuted()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    // No microphone track exists after f.connect.
    QVERIFY(!f.room.hasMicrophoneTrack()); // a join leaves the microphone closed
    f.session->toggleMicrophone();
    QCOMPARE(f.room.publishCalls, 1);
    QVERIFY(!f.room.lastPublishMuted);
    QVERIFY(f.session->microphoneOn());
    QVERIFY(f.media->captureOpen());
    f.settle();
    QVERIFY(f.host.tray.microphone);

    // Off then on again: publishCalls stays 1, so both toggles act on the published track.
    f.session->toggleMicrophone();
    f.session->toggleMicrophone();
    QCOMPARE(f.room.publishCalls, 1);
    QVERIFY(f.session->microphoneOn());

    // A refused publish leaves the microphone off and the channel joined.
    f.room.simulateDisconnected(RoomDisconnectReason::ClientInitiated);
    // A client-initiated disconnect also closes capture.
    QVERIFY(!f.media->captureOpen());
    f.session->reconnect();
    f.desk.answer("t2");
    f.room.simulateConnected("me");
    // Set after the connect, so only the publish triggered by the next toggle fails.
    f.room.publishError = "Permission denied";
    f.session->toggleMicrophone();
    QVERIFY(!f.session->microphoneOn());
    QVERIFY(f.session->connected());
    QCOMPARE(f.session->errorText(), QStringLiteral("Не удалось открыть микрофон."));
    QVERIFY(!f.media->captureOpen());
}

// Capture settings changed while the microphone is muted restart capture without unmuting it or
// publishing again. Noise strength changes reach the running chain directly.
void VoiceSessionFake::captureRestartKeepsMute()
{
    SessionFixture f;
    // Nothing of the audio side exists, and the tray hears nothing, before the first join.
    QVERIFY(!f.media->engineMade());
    f.settle();
    QVERIFY(f.host.calls.filter("setTrayVoiceState").isEmpty());
    f.connect(voiceChannel("a", "A"), "t1");
    QVERIFY(f.media->engineMade());

    f.session->toggleMicrophone();
    // CaptureSettings holds three flags. The first follows echo cancellation, and the second goes
    // from false in the strong noise mode to true in standard, as the two calls below show.
    QCOMPARE(f.media->captureSettings(), (CaptureSettings{true, false, true}));
    QCOMPARE(f.media->pipeline()->mode(), NoiseMode::Strong);
    f.session->toggleMicrophone();
    QVERIFY(!f.session->microphoneOn());

    // With capture still open, changing the noise mode restarts capture with new settings while
    // the microphone stays muted.
    f.preferences->setNoiseMode("standard");
    QCOMPARE(f.media->captureSettings(), (CaptureSettings{true, true, true}));
    QCOMPARE(f.media->pipeline()->mode(), NoiseMode::Standard);
    f.preferences->setEchoCancellation(false);
    QCOMPARE(f.media->captureSettings(), (CaptureSettings{false, true, true}));
    QVERIFY(!f.session->microphoneOn()); // still muted after the restarts
    // Capture stays open after the microphone is switched off, which is why the restarts above
    // apply.
    QVERIFY(f.media->captureOpen());

    f.session->toggleMicrophone();
    QVERIFY(f.session->microphoneOn());
    // One publish in all: the restarts did not publish a new track.
    QCOMPARE(f.room.publishCalls, 1);

    // The strength reaches the running chain without a restart.
    f.preferences->setNoiseMode("strong");
    QVERIFY(f.media->pipeline()->hasGate());
    // In the strong mode a strength of 0 removes the gate while the mode stays Strong.
    f.preferences->setNoiseStrength(0);
    QVERIFY(!f.media->pipeline()->hasGate());
    QCOMPARE(f.media->pipeline()->mode(), NoiseMode::Strong);
}

// Rows name the four ways capture can come back after failing mid-call; each is exercised in its
// own branch below.
void VoiceSessionFake::captureFailsMidCallAndRecovers_data()
{
    QTest::addColumn<QString>("recovery");
    QTest::newRow("periodic retry") << "retry";
    QTest::newRow("device list changed") << "devices";
    QTest::newRow("another microphone chosen") << "choice";
    QTest::newRow("microphone switched on") << "toggle";
}

// Capture that fails while the microphone is on: within 2 s the panel and the tray show
// it off with the failure, the call goes on; a noise mode changed meanwhile does not keep
// it silent; when capture works again (by each way of retrying) frames reach the room
// again and the microphone is on as before.
void VoiceSessionFake::captureFailsMidCallAndRecovers()
{
    QFETCH(QString, recovery);
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.session->toggleMicrophone();
    QVERIFY(f.session->microphoneOn());
    // capturedFrames is read with load() and polled by QTRY_VERIFY, which spins the event loop
    // until the condition holds.
    QTRY_VERIFY(f.room.capturedFrames.load() > 0);

    f.streams->setFailCapture(true);
    // The failure is noticed asynchronously, so the test polls for up to 2000 ms instead of
    // checking once.
    QTRY_VERIFY_WITH_TIMEOUT(!f.session->microphoneOn(), 2000);
    QCOMPARE(f.session->errorText(), QStringLiteral("Не удалось открыть микрофон."));
    QVERIFY(f.session->connected());
    QVERIFY(f.session->hasChannel());
    f.settle();
    QVERIFY(f.host.tray.connected);
    QVERIFY(!f.host.tray.microphone);

    // A setting changed while failing: the restart fails too, and is retried.
    f.preferences->setNoiseMode("standard");
    QVERIFY(f.media->captureFailing());
    QVERIFY(!f.session->microphoneOn());
    // The retry row recovers within 1000 ms of fake time, so 3000 ms spans at least one failing
    // retry, and failing retries must not change the state.
    f.clock.advance(3000); // retries that fail change nothing
    QVERIFY(!f.session->microphoneOn());
    QCOMPARE(f.session->errorText(), QStringLiteral("Не удалось открыть микрофон."));

    f.streams->setFailCapture(false);
    // Each branch recovers in a different way, and all branches must reach the same end state
    // checked after settle().
    if (recovery == "retry") {
        f.clock.advance(1000);
    } else if (recovery == "devices") {
        QList<AudioDeviceInfo> plugged = f.devices->devices();
        // Adding a device changes the device list, which is expected to trigger a capture retry.
        plugged.append({kAudioInput, QStringLiteral("mic-2"), QStringLiteral("Headset")});
        f.devices->setDevices(plugged);
    } else if (recovery == "choice") {
        // Device selection runs asynchronously, so the test waits until the session is no longer
        // busy.
        f.session->devices().select(kAudioInput, "mic-1");
        QTRY_VERIFY(!f.session->busy());
        QCOMPARE(f.media->activeDevice(kAudioInput), QStringLiteral("mic-1"));
    } else {
        // Switching the microphone on again is itself a retry, and the microphone ends on because
        // capture now works.
        f.session->toggleMicrophone();
    }
    f.settle();
    QVERIFY(!f.media->captureFailing());
    QVERIFY(f.session->microphoneOn());
    QVERIFY(f.session->errorText().isEmpty());
    QVERIFY(f.host.tray.microphone);
    // The noise mode chosen while failing is applied once capture works again.
    QCOMPARE(f.media->pipeline()->mode(), NoiseMode::Standard);
    QCOMPARE(f.media->captureSettings(), (CaptureSettings{true, true, true}));
    const int before = f.room.capturedFrames.load();
    QTRY_VERIFY(f.room.capturedFrames.load() > before + 10);
    // Still one publish: recovery reuses the track published before the failure.
    QCOMPARE(f.room.publishCalls, 1);
    QCOMPARE(f.clock.pending(), 0); // no retry left running
}

// Every microphone failure reads "Не удалось открыть микрофон.", also with no working
// microphone at all, and a microphone switched off before the failure stays off.
void VoiceSessionFake::microphoneFailuresInRussian()
{
    const QString failed = QStringLiteral("Не удалось открыть микрофон.");
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.streams->setFailCapture(true);
    // Switching on while capture fails: the microphone stays off with the fixed error, and the
    // call stays connected.
    f.session->toggleMicrophone();
    QVERIFY(!f.session->microphoneOn());
    QCOMPARE(f.session->errorText(), failed);
    QVERIFY(!f.media->captureOpen());
    QVERIFY(f.session->connected());

    f.streams->setFailCapture(false);
    // Once capture works, switching on succeeds and clears the error.
    f.session->toggleMicrophone();
    QVERIFY(f.session->microphoneOn());
    QVERIFY(f.session->errorText().isEmpty());
    f.session->toggleMicrophone();
    QVERIFY(!f.session->microphoneOn());

    // Off when capture fails: the failure shows, and it stays off once capture is back.
    f.streams->setFailCapture(true);
    // With the microphone off, the capture failure is still detected and shown, within 2000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(f.media->captureFailing(), 2000);
    QCOMPARE(f.session->errorText(), failed);
    f.streams->setFailCapture(false);
    // A 1000 ms retry recovers capture and clears the error, but the microphone stays off because
    // it was off before the failure.
    f.clock.advance(1000);
    QVERIFY(!f.media->captureFailing());
    QVERIFY(!f.session->microphoneOn());
    QVERIFY(f.session->errorText().isEmpty());
}

// Rows map engine failure texts to shown texts. 401 and 403 read as refused; connection refused,
// timeout and DNS failure read as unreachable; anything else, including an empty text, gets the
// generic message.
void VoiceSessionFake::connectFailuresInRussian_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("shown");
    const QString refused = QStringLiteral("Голосовой сервер отклонил подключение.");
    const QString unreachable = QStringLiteral("Голосовой сервер недоступен.");
    const QString other = QStringLiteral("Не удалось подключиться к голосовому каналу.");
    QTest::newRow("token refused") << "engine: signal failure: Client error: 401 Unauthorized" << refused;
    QTest::newRow("forbidden") << "http status: 403 Forbidden" << refused;
    QTest::newRow("refused port") << "engine: signal failure: ws failure: IO error: Connection refused (os error 111)"
                                  << unreachable;
    QTest::newRow("timeout") << "signal connection timed out" << unreachable;
    QTest::newRow("no name") << "failed to lookup address information: DNS error" << unreachable;
    QTest::newRow("anything else") << "connect failed" << other;
    QTest::newRow("empty") << "" << other;
}

// The engine's own words never reach the panel: a failed connect shows our text.
void VoiceSessionFake::connectFailuresInRussian()
{
    // A failed first connect ends busy and shows the mapped text. A connection that closes before
    // it is up shows the fixed closed text instead.
    QFETCH(QString, engine);
    QFETCH(QString, shown);
    SessionFixture f;
    f.session->join(voiceChannel("a", "A"));
    f.desk.answer("t1");
    f.room.simulateConnectFailed(engine);
    f.settle();
    QVERIFY(!f.session->busy());
    QCOMPARE(f.session->errorText(), shown);

    // The connection closed before it was up.
    f.session->reconnect();
    f.desk.answer("t2");
    // ServerShutdown arrives after the token but before simulateConnected, so the connection was
    // never up.
    f.room.simulateDisconnected(RoomDisconnectReason::ServerShutdown);
    f.settle();
    QVERIFY(!f.session->busy());
    QCOMPARE(f.session->errorText(), QStringLiteral("Соединение с голосовым сервером закрыто."));
}

// A chosen output that goes away: "Повторить" and the device list's change start the
// default output instead of trying the vanished one again.
void VoiceSessionFake::vanishedOutputFallsBackToDefault()
{
    // Playback that fails on a chosen output leaves audio blocked. The retry action tries the
    // chosen device again, while a device list that no longer has it starts the default output.
    SessionFixture f;
    f.preferences->setAudiooutput("out-1");
    f.media->engine();
    f.streams->setFailPlayback(true);
    f.connect(voiceChannel("a", "A"), "t1");
    QCOMPARE(f.media->activeDevice(kAudioOutput), QStringLiteral("out-1"));
    // Playback failed at join time, yet the active output is still out-1.
    QVERIFY(f.session->playbackBlocked());

    // Still there: "Повторить" tries it again.
    f.streams->setFailPlayback(false);
    // startAudio is the retry action; with playback working again it unblocks on the same device.
    f.session->startAudio();
    QVERIFY(!f.session->playbackBlocked());
    QCOMPARE(f.media->activeDevice(kAudioOutput), QStringLiteral("out-1"));

    // It goes away while refused: the device list's change starts the default.
    f.media->engine().stopPlayback();
    f.streams->setFailPlayback(true);
    f.session->startAudio();
    QVERIFY(f.session->playbackBlocked());
    f.streams->setFailPlayback(false);
    QList<AudioDeviceInfo> left = f.devices->devices();
    // out-1 is taken out of the list; settle() lets the list change restart playback on
    // kDefaultDevice.
    left.removeIf([](const AudioDeviceInfo &d) { return d.id == "out-1"; });
    f.devices->setDevices(left);
    f.settle();
    QVERIFY(!f.session->playbackBlocked());
    QCOMPARE(f.media->activeDevice(kAudioOutput), QString(kDefaultDevice));
    QVERIFY(f.media->engine().playing());
}

// Push-to-talk publishes a muted track and registers F8. Key events arriving faster than the
// unmute completes must end in the state of the last event, which here is released, so the
// microphone ends off.
void VoiceSessionFake::pushToTalkQuickPressesEndMuted()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.session->switchPushToTalk();
    QVERIFY(f.room.lastPublishMuted); // a muted track is published first
    f.settle();
    QVERIFY(f.session->pushToTalkOn());
    QVERIFY(f.host.registeredHotkeys().contains("F8"));
    QVERIFY(!f.session->microphoneOn());

    QVERIFY(f.host.sendHotkey("F8", HotkeyEvent::State::Pressed));
    // The press enables the room microphone at once, before settle().
    QVERIFY(f.room.microphoneEnabled()); // the unmute is under way
    // Released, pressed and released again before the unmute is through.
    f.host.sendHotkey("F8", HotkeyEvent::State::Released);
    f.host.sendHotkey("F8", HotkeyEvent::State::Pressed);
    f.host.sendHotkey("F8", HotkeyEvent::State::Released);
    f.settle();
    QVERIFY(!f.room.microphoneEnabled());
    QVERIFY(!f.session->microphoneOn());
    QVERIFY(f.session->pushToTalkOn());
}

// A held key keeps the microphone open for at most 15 s of fake time (14999 + 1 ms). After that
// the key is latched: further presses are ignored until a release. Reconnecting while held closes
// the microphone but keeps push-to-talk on.
void VoiceSessionFake::pushToTalkHoldLimit()
{
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.session->switchPushToTalk();
    f.settle();
    f.host.sendHotkey("F8", HotkeyEvent::State::Pressed);
    f.settle();
    QVERIFY(f.session->microphoneOn());
    f.clock.advance(14999);
    f.settle();
    QVERIFY(f.session->microphoneOn());
    f.clock.advance(1);
    f.settle();
    QVERIFY(!f.session->microphoneOn());
    // Still held (latched): another press event does nothing.
    f.host.sendHotkey("F8", HotkeyEvent::State::Pressed);
    f.settle();
    QVERIFY(!f.session->microphoneOn());
    // Time spent latched changes nothing; only the release re-arms the key.
    f.clock.advance(5000);
    f.host.sendHotkey("F8", HotkeyEvent::State::Released);
    f.host.sendHotkey("F8", HotkeyEvent::State::Pressed);
    f.settle();
    QVERIFY(f.session->microphoneOn());

    // Reconnecting while held closes the microphone; push-to-talk stays on.
    f.room.simulateState(RoomConnectionState::Reconnecting);
    f.settle();
    QVERIFY(!f.room.microphoneEnabled());
    QVERIFY(f.session->pushToTalkOn());
    f.room.simulateState(RoomConnectionState::Connected);
    QVERIFY(f.session->pushToTalkOn());
}

// Rows pick which host call fails. A failed registration leaves push-to-talk off, while a failed
// unregistration still switches it off; both end with the host's message shown.
void VoiceSessionFake::pushToTalkHostFailures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("onAfterSwitchOn");
    QTest::newRow("F8 cannot be registered") << "registerHotkeys" << false;
    QTest::newRow("F8 cannot be unregistered") << "unregisterHotkeys" << true;
}

void VoiceSessionFake::pushToTalkHostFailures()
{
    QFETCH(QString, failing);
    QFETCH(bool, onAfterSwitchOn);
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    // failNext makes the next host call of that name fail with the given text, and the session
    // shows that text as it is.
    f.host.failNext(failing, "Клавиша F8 занята другой программой.");
    f.session->switchPushToTalk();
    f.settle();
    // In the unregistration row the first switch succeeds, since only unregisterHotkeys is set to
    // fail.
    QCOMPARE(f.session->pushToTalkOn(), onAfterSwitchOn);
    QVERIFY(!f.session->microphoneOn());
    QVERIFY(!f.session->busy());
    if (onAfterSwitchOn) {
        QCOMPARE(f.session->errorText(), QString());
        f.session->switchPushToTalk(); // off: the unregistration fails
        f.settle();
        QVERIFY(!f.session->pushToTalkOn());
    }
    QCOMPARE(f.session->errorText(), QStringLiteral("Клавиша F8 занята другой программой."));
    QVERIFY(!f.session->microphoneOn());
}

// Without a host (SessionFixture(false)) push-to-talk works only through the panel's key events
// and never calls registerHotkeys. keyPressed returns whether the key was taken, its second
// argument is the native keycode and its third marks an automatic repeat.
void VoiceSessionFake::pushToTalkWindowKeysWithoutHost()
{
    SessionFixture f(false);
    VoicePanel panel(*f.session);
    f.connect(voiceChannel("a", "A"), "t1");
    QVERIFY(!panel.keyPressed(Qt::Key_F8, 0, false)); // push-to-talk is off
    f.session->switchPushToTalk();
    f.settle();
    QVERIFY(f.session->pushToTalkOn());
    QVERIFY(f.host.calls.filter("registerHotkeys").isEmpty());
    QCOMPARE(panel.pushToTalkNote(), QStringLiteral("удерживайте в окне, чтобы говорить"));

    // The press is taken now that push-to-talk is on.
    QVERIFY(panel.keyPressed(Qt::Key_F8, 0, false));
    f.settle();
    QVERIFY(f.session->microphoneOn());
    // Losing window focus closes the microphone as a release would, since the release would go
    // unseen.
    panel.windowDeactivated();
    f.settle();
    QVERIFY(!f.session->microphoneOn());
    // An automatic repeat of the still-held key does not reopen it.
    QVERIFY(panel.keyPressed(Qt::Key_F8, 0, true));
    f.settle();
    QVERIFY(!f.session->microphoneOn());
    panel.keyPressed(Qt::Key_F8, 0, false);
    f.settle();
    QVERIFY(f.session->microphoneOn());
    panel.keyReleased(Qt::Key_F8, 0);
    f.settle();
    QVERIFY(!f.session->microphoneOn());

    // The physical key counts, whatever the layout makes of it: X11 keycode 74 is F8.
    QVERIFY(panel.keyPressed(Qt::Key_F1, 74, false));
    f.settle();
    QVERIFY(f.session->microphoneOn());
    panel.keyReleased(Qt::Key_F8, 75); // another physical key: ignored
    f.settle();
    QVERIFY(f.session->microphoneOn());
    panel.keyReleased(Qt::Key_F1, 74);
    f.settle();
    QVERIFY(!f.session->microphoneOn());
}

// Rows decide whether the push-to-talk key is held when the tray's microphone toggle arrives,
// which sets the microphone state that the toggle flips.
void VoiceSessionFake::trayMicrophoneToggleLeavesPushToTalk_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("microphoneAfter");
    QTest::newRow("key not held") << false << true;
    QTest::newRow("key held") << true << false;
}

// The tray toggle leaves push-to-talk, unregistering F8, and flips the current microphone state.
// Off with the key up becomes on, and on with the key held becomes off, with no error either way.
void VoiceSessionFake::trayMicrophoneToggleLeavesPushToTalk()
{
    QFETCH(bool, held);
    QFETCH(bool, microphoneAfter);
    SessionFixture f;
    f.connect(voiceChannel("a", "A"), "t1");
    f.session->switchPushToTalk();
    f.settle();
    if (held) {
        f.host.sendHotkey("F8", HotkeyEvent::State::Pressed);
        f.settle();
        QVERIFY(f.session->microphoneOn());
    }
    emit f.host.voiceToggle(VoiceToggle::Microphone);
    f.settle();
    QVERIFY(!f.session->pushToTalkOn());
    QVERIFY(!f.host.registeredHotkeys().contains("F8"));
    QCOMPARE(f.session->microphoneOn(), microphoneAfter);
    QCOMPARE(f.session->errorText(), QString());
}

// Global voice hotkeys are registered only while connected with the preference on, using F9 for
// the microphone and F10 for deafen by default. They are suspended while a hotkey is being
// recorded and dropped on reconnecting and on leave.
void VoiceSessionFake::hotkeysFollowConnectionAndRecording()
{
    SessionFixture f;
    f.preferences->setVoiceHotkeys(true);
    f.settle();
    QVERIFY(f.host.registeredHotkeys().isEmpty()); // not connected
    f.connect(voiceChannel("a", "A"), "t1");
    QCOMPARE(f.host.registeredHotkeys(), (QSet<QString>{"F9", "F10"}));

    // While a hotkey is recorded, nothing is registered; then the new value.
    f.session->setHotkeyRecording(true);
    f.preferences->setMicrophoneHotkey("Ctrl+M");
    f.settle();
    QVERIFY(f.host.registeredHotkeys().isEmpty());
    f.session->setHotkeyRecording(false);
    f.settle();
    QCOMPARE(f.host.registeredHotkeys(), (QSet<QString>{"Ctrl+M", "F10"}));

    // The hotkeys drive the voice toggles.
    f.host.sendHotkey("F10", HotkeyEvent::State::Pressed);
    QVERIFY(f.session->deafened());
    // Only presses toggle: the release leaves deafen on instead of flipping it back.
    f.host.sendHotkey("F10", HotkeyEvent::State::Released);
    QVERIFY(f.session->deafened());
    f.host.sendHotkey("Ctrl+M", HotkeyEvent::State::Pressed);
    QVERIFY(f.session->microphoneOn());

    // Reconnecting drops them, being back registers them again, leaving drops them.
    f.room.simulateState(RoomConnectionState::Reconnecting);
    f.settle();
    QVERIFY(f.host.registeredHotkeys().isEmpty());
    f.room.simulateState(RoomConnectionState::Connected);
    f.settle();
    // Back to 2 registrations, Ctrl+M and F10, after the reconnect.
    QCOMPARE(f.host.registeredHotkeys().size(), 2);
    f.session->leave();
    f.settle();
    QVERIFY(f.host.registeredHotkeys().isEmpty());
    QCOMPARE(f.session->hotkeyError(), QString());
}

// A hotkey another program holds is named in hotkeyError, while the others are still registered
// and work.
void VoiceSessionFake::takenHotkeyReported()
{
    SessionFixture f;
    f.host.takenHotkeys.insert("F10");
    f.preferences->setVoiceHotkeys(true);
    f.connect(voiceChannel("a", "A"), "t1");
    f.settle();
    QCOMPARE(f.session->hotkeyError(), QStringLiteral("Не удалось обновить глобальные клавиши: F10."));
    QCOMPARE(f.host.registeredHotkeys(), QSet<QString>{"F9"});
    f.host.sendHotkey("F9", HotkeyEvent::State::Pressed);
    QVERIFY(f.session->microphoneOn());
}

// The device selectors list the default first, then a stored device that is unplugged under a
// fixed label, then the plugged ones. Joining falls back to the default without losing the
// preference. While connected, a working selection is applied at once and stored, and a refused
// one changes nothing.
void VoiceSessionFake::devicesSelectorsAndAlign()
{
    SessionFixture f;
    f.preferences->setAudioinput("gone-mic");
    AudioDeviceState &d = f.session->devices();
    d.setSettingsOpen(true);
    using O = AudioDeviceState::Option;
    // Not connected: the stored choice is shown even though it is unplugged.
    QCOMPARE(d.options(kAudioInput), (QList<O>{{"По умолчанию", "default"}, {"Сохранённое устройство", "gone-mic"},
                                               {"USB", "mic-1"}}));
    QCOMPARE(d.options(kAudioOutput), (QList<O>{{"По умолчанию", "default"}, {"Аудиовыход", "out-1"}}));
    // Before any join, the shown input is the stored choice.
    QCOMPARE(d.shown(kAudioInput), QStringLiteral("gone-mic"));

    // The join falls back to the default device and keeps the preference.
    f.session->join(voiceChannel("a", "A"));
    // Selectors are disabled from the join until connected.
    QVERIFY(!d.enabled()); // busy and connecting
    f.desk.answer("t1");
    f.room.simulateConnected("me");
    QVERIFY(d.enabled());
    QCOMPARE(d.shown(kAudioInput), QStringLiteral("default"));
    // The fallback is not written back: the preference still names gone-mic.
    QCOMPARE(f.preferences->audioinput(), QStringLiteral("gone-mic"));

    // Switching while connected moves the output at once and stores it.
    d.select(kAudioOutput, "out-1");
    QCOMPARE(f.media->activeDevice(kAudioOutput), QStringLiteral("out-1"));
    QCOMPARE(f.preferences->audiooutput(), QStringLiteral("out-1"));
    // A refused device: message, nothing changed.
    d.select(kAudioInput, "gone-mic");
    QCOMPARE(d.deviceError(), QStringLiteral("Не удалось переключить устройство."));
    QCOMPARE(f.media->activeDevice(kAudioInput), QStringLiteral("default"));
    QCOMPARE(f.preferences->audioinput(), QStringLiteral("gone-mic"));
    QCOMPARE(d.shown(kAudioInput), QStringLiteral("default"));
}

// The sound server carries the streams of unplugged devices on to its defaults: the
// panel names the devices now in use, and the note goes once the devices are back.
void VoiceSessionFake::unpluggedDeviceCarriedOnIsNamed()
{
    SessionFixture f;
    VoicePanel panel(*f.session);
    f.connect(voiceChannel("a", "A"), "t1");
    AudioDeviceState &d = f.session->devices();
    d.select(kAudioInput, "mic-1");
    d.select(kAudioOutput, "out-1");
    f.session->toggleMicrophone();
    QVERIFY(f.session->microphoneOn());
    QTRY_VERIFY(f.room.capturedFrames.load() > 0);
    QCOMPARE(panel.devices()->movedNote(), QString());

    const QList<AudioDeviceInfo> plugged = f.devices->devices();
    QList<AudioDeviceInfo> unplugged;
    for (const AudioDeviceInfo &info : plugged) {
        if (info.id != "mic-1" && info.id != "out-1")
            unplugged.append(info);
    }
    // The spy proves the device state announces the change, so a panel reading movedNote would
    // refresh.
    QSignalSpy changed(panel.devices(), &AudioDeviceState::changed);
    f.devices->setDevices(unplugged);
    QVERIFY(changed.count() > 0);
    QCOMPARE(panel.devices()->movedNote(),
             QStringLiteral("Микрофон «USB» отключён, звук берётся с «Default».\n"
                            "Устройство «Аудиовыход» отключено, звук идёт на «Default»."));
    QVERIFY(f.session->microphoneOn());
    QVERIFY(f.session->connected());
    const int before = f.room.capturedFrames.load();
    QTRY_VERIFY(f.room.capturedFrames.load() > before + 5); // the call goes on

    f.devices->setDevices(plugged);
    QCOMPARE(panel.devices()->movedNote(), QString());
    QCOMPARE(f.media->activeDevice(kAudioInput), QStringLiteral("mic-1"));
    QVERIFY(f.session->microphoneOn());
    QCOMPARE(f.session->errorText(), QString());
}

// Panel visibility and texts follow the session: hidden at rest, an error alone with a close
// button, then the connecting and connected texts, the signal bars, the participant list, and the
// disconnected state with a reconnect button.
void VoiceSessionFake::panelTexts()
{
    SessionFixture f;
    VoicePanel panel(*f.session);
    QVERIFY(!panel.dockVisible());

    // Only an error, no channel.
    f.session->join(voiceChannel("a", "A"));
    // A refused token leaves no channel, yet the dock shows for the error.
    f.desk.fail(403, "Нет доступа.");
    QVERIFY(panel.dockVisible());
    QCOMPARE(panel.title(), QStringLiteral("Голосовой канал"));
    QCOMPARE(panel.stateText(), QStringLiteral("Отключено"));
    QVERIFY(panel.showClose());
    // Closing the error hides the dock again, since there is no channel.
    panel.closeError();
    QVERIFY(!panel.dockVisible());

    f.session->join(voiceChannel("a", "Комната"));
    f.desk.answer("t");
    QCOMPARE(panel.stateText(), QStringLiteral("Подключение…"));
    QVERIFY(!panel.showControls());
    QVERIFY(panel.showLeave());
    // bob's empty name makes the list fall back to his identity. His third field marks him as mega
    // admin, and the false last field shows his microphone off until simulateTrackMuted unmutes
    // it.
    f.room.simulateConnected("me", {{"bob", "", "mega_admin", false}});
    QCOMPARE(panel.stateText(), QStringLiteral("В канале"));
    QCOMPARE(panel.title(), QStringLiteral("Комната"));
    // 2 counts the user plus bob.
    QCOMPARE(panel.participantsName(), QStringLiteral("Участники: 2"));
    QCOMPARE(panel.microphoneName(), QStringLiteral("Включить микрофон"));
    QCOMPARE(panel.soundName(), QStringLiteral("Отключить входящий звук"));

    // Excellent lights 3 bars, Good 2, and both Poor and Lost light 1.
    const QList<std::pair<RoomConnectionQuality, int>> bars{{RoomConnectionQuality::Excellent, 3},
                                                           {RoomConnectionQuality::Good, 2},
                                                           {RoomConnectionQuality::Poor, 1},
                                                           {RoomConnectionQuality::Lost, 1}};
    for (const auto &[q, lit] : bars) {
        f.room.simulateQuality(q, "me");
        QCOMPARE(panel.litBars(), lit);
    }
    QCOMPARE(panel.qualityTitle(), QStringLiteral("Качество связи: Потеряно"));
    // Only the quality reported for the user's own identity moves the bars.
    f.room.simulateQuality(RoomConnectionQuality::Excellent, "bob"); // someone else's: ignored
    QCOMPARE(panel.litBars(), 1);

    // The list: the user first with " (вы)"; the other by identity, speaking and mega admin.
    VoiceParticipantModel *m = panel.participants();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->data(m->index(0), VoiceParticipantModel::LabelRole).toString(), QStringLiteral("me (вы)"));
    // bob is an active speaker, yet his muted track keeps him from counting as speaking until it
    // is unmuted.
    f.room.simulateActiveSpeakers({"bob"});
    QCOMPARE(m->data(m->index(1), VoiceParticipantModel::AccessibleNameRole).toString(),
             QStringLiteral("bob, микрофон выключен"));
    QVERIFY(!m->data(m->index(1), VoiceParticipantModel::SpeakingRole).toBool());
    f.room.simulateTrackMuted("bob", false);
    QVERIFY(m->data(m->index(1), VoiceParticipantModel::SpeakingRole).toBool());
    QCOMPARE(m->data(m->index(1), VoiceParticipantModel::AccessibleNameRole).toString(), QStringLiteral("bob, говорит"));
    QVERIFY(m->data(m->index(1), VoiceParticipantModel::MegaAdminRole).toBool());

    f.room.simulateDisconnected(RoomDisconnectReason::ServerShutdown);
    QCOMPARE(panel.stateText(), QStringLiteral("Отключено"));
    QVERIFY(panel.showReconnect());
    // A drop clears the bars to 0, and reconnect is offered.
    QCOMPARE(panel.litBars(), 0);
}

// end() closes the session from any state. Here the state has three hotkeys registered (F9, F10
// and the push-to-talk F8) and a rejoin pending. It must unregister every hotkey, clear the tray,
// drop the channel and cancel the timer. After that, toggles and joins are ignored.
void VoiceSessionFake::sessionEnd()
{
    SessionFixture f;
    f.preferences->setVoiceHotkeys(true);
    f.connect(voiceChannel("a", "A"), "t1");
    f.session->switchPushToTalk();
    f.settle();
    QCOMPARE(f.host.registeredHotkeys().size(), 3);
    // ServerShutdown schedules a rejoin, so pending() == 0 after end() shows that end() cancels
    // it.
    f.room.simulateDisconnected(RoomDisconnectReason::ServerShutdown);
    f.settle();
    f.session->end();
    f.settle();
    QVERIFY(f.session->closed());
    QVERIFY(f.host.registeredHotkeys().isEmpty());
    QVERIFY(!f.host.tray.connected && !f.host.tray.microphone && !f.host.tray.deaf);
    QVERIFY(!f.session->hasChannel());
    QCOMPARE(f.clock.pending(), 0);
    // Nothing more happens: toggles and joins are dropped.
    emit f.host.voiceToggle(VoiceToggle::Audio);
    f.session->join(voiceChannel("b", "B"));
    QCOMPARE(f.desk.waiting(), 0);
}

// QTEST_MAIN supplies main(), which runs every test slot. The .moc include is required because
// this Q_OBJECT class is declared in the .cpp itself.
QTEST_MAIN(VoiceSessionFake)
#include "tst_voice_session_fake.moc"
