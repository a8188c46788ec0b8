#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

// The LiveKit room against a real livekit-server, with the Python SDK as the other side.
class TestVoiceRoomLiveKit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectSeesPeerAndLeaves();

private:
    // Connects `room` to `roomName` as `identity`; fails the test on error.
    bool join(LiveKitRoom &room, const QString &identity, const QString &roomName);

    LiveKitTestServer m_server;
    std::unique_ptr<LiveKitEngine> m_engine;
};

void TestVoiceRoomLiveKit::initTestCase()
{
    qRegisterMetaType<RoomConnectionState>();
    qRegisterMetaType<RoomDisconnectReason>();
    qRegisterMetaType<RoomConnectionQuality>();
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_engine = std::make_unique<LiveKitEngine>();
    QVERIFY(!m_engine->isLoaded()); // nothing is loaded before the first voice use
}

void TestVoiceRoomLiveKit::cleanupTestCase()
{
    m_engine.reset();
    m_server.stop();
}

bool TestVoiceRoomLiveKit::join(LiveKitRoom &room, const QString &identity, const QString &roomName)
{
    QSignalSpy connected(&room, &Room::connected);
    QSignalSpy failed(&room, &Room::connectFailed);
    room.connectToRoom(m_server.url(), m_server.token(identity, roomName, identity + " name"));
    if (!QTest::qWaitFor([&] { return connected.size() + failed.size() > 0; }, 15000)) {
        qWarning() << "connect timed out";
        return false;
    }
    if (!failed.isEmpty())
        qWarning() << "connect failed:" << failed.first().first().toString();
    return !connected.isEmpty();
}

void TestVoiceRoomLiveKit::connectSeesPeerAndLeaves()
{
    PythonPeer peer;
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    peer.send({{"cmd", "connect"}, {"url", m_server.url()},
               {"token", m_server.token("peer", "hall", "Пётр", "mega_admin")}});
    QVERIFY2(!peer.waitFor("connected", 15000).isEmpty(), qPrintable(peer.stderrText().right(2000)));

    LiveKitRoom room(*m_engine);
    QSignalSpy states(&room, &Room::connectionStateChanged);
    QSignalSpy gone(&room, &Room::disconnected);
    QVERIFY(join(room, "me", "hall"));
    QVERIFY(m_engine->isLoaded());

    QCOMPARE(room.connectionState(), RoomConnectionState::Connected);
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0).first().value<RoomConnectionState>(), RoomConnectionState::Connecting);
    QCOMPARE(states.at(1).first().value<RoomConnectionState>(), RoomConnectionState::Connected);
    QCOMPARE(room.localIdentity(), QString("me"));
    const QList<RemoteParticipantInfo> expected{{"peer", "Пётр", "mega_admin", false}};
    QCOMPARE(room.remoteParticipants(), expected);
    QVERIFY(!room.hasMicrophoneTrack());
    QVERIFY(!peer.waitFor("participant_connected", 10000, [](const QJsonObject &e) {
                     return e["identity"].toString() == "me";
                 }).isEmpty());

    room.disconnectFromRoom();
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone.first().first().value<RoomDisconnectReason>(), RoomDisconnectReason::ClientInitiated);
    QVERIFY(room.remoteParticipants().isEmpty());
    QVERIFY(!peer.waitFor("participant_disconnected", 10000, [](const QJsonObject &e) {
                     return e["identity"].toString() == "me";
                 }).isEmpty());
    // A second leave does nothing.
    room.disconnectFromRoom();
    QCOMPARE(gone.size(), 1);
}

QTEST_GUILESS_MAIN(TestVoiceRoomLiveKit)
#include "tst_voice_room_livekit.moc"
