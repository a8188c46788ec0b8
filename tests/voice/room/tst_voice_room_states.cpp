/*
 * Runs a real LiveKit engine against a local test server and checks, for each way a connection can
 * end, which states the room passes through after connecting, which disconnect reason it reports
 * and how soon. One engine is built in initTestCase and shared by every row, and each row gets its
 * own server and room. Recorder captures every room signal, the row triggers one ending, and the
 * recording is compared with the row's expectations. Afterwards the room must be fully reset and
 * must connect again. ServerStop accepts either the shutdown reason or the killed-server sequence.
 */
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace lumetra;
using namespace lumetra::test;

// What the LiveKit engine reports, as the room's states and disconnect reasons, when
// the connection ends in each of the ways the voice session must tell apart.
class TestVoiceRoomStates : public QObject {
    Q_OBJECT

private slots:
    // Registers both enums as metatypes so QSignalSpy and the data columns can carry them, then
    // builds the shared engine.
    void initTestCase();
    void cleanupTestCase();
    void endings_data();
    void endings();

private:
    // Every LiveKitRoom in endings takes this engine by reference, so it must outlive them; it is
    // reset only after all rows have run.
    std::unique_ptr<LiveKitEngine> m_engine;
};

namespace {

// Everything the room reports, in order, with the time since the recorder started.
class Recorder : public QObject {
public:
    // Connects in the constructor, so it has to exist before connectToRoom is called or the first
    // "connecting" state is missed.
    explicit Recorder(Room &room)
    {
        m_start = monotonicSeconds();
        connect(&room, &Room::connectionStateChanged, this, [this](RoomConnectionState s) { add(stateName(s)); });
        connect(&room, &Room::reconnecting, this, [this] { add("reconnecting()"); });
        connect(&room, &Room::reconnected, this, [this] { add("reconnected()"); });
        // Keeps the reason and the elapsed time for the checks. Its log entry ends in ')', so it
        // goes only to log; the "disconnected" state itself arrives through
        // connectionStateChanged.
        connect(&room, &Room::disconnected, this, [this](RoomDisconnectReason r) {
            reason = r;
            ended = true;
            endedAfter = monotonicSeconds() - m_start;
            add("disconnected(" + reasonName(r) + ")");
        });
    }
    // Leaves reason and endedAfter untouched. They are only read once ended is true again, and the
    // next disconnected signal rewrites both first.
    void restart()
    {
        m_start = monotonicSeconds();
        states.clear();
        log.clear();
        ended = false;
    }
    // Compared with whole expected lists, so its order and any extra entry matter.
    QStringList states; // state names only
    QStringList log;    // everything, with times
    bool ended = false;
    // Seconds from construction or the last restart to the disconnected signal.
    double endedAfter = 0;
    RoomDisconnectReason reason = RoomDisconnectReason::Unknown;

private:
    // Signal entries are written with a closing ')', which keeps them out of states. With one
    // decimal, an event 1.24 s after start is logged as "1.2 s connected".
    void add(const QString &what)
    {
        if (!what.endsWith(')'))
            states << what;
        log << QString("%1 s %2").arg(monotonicSeconds() - m_start, 0, 'f', 1).arg(what);
    }
    double m_start = 0;
};

// One value per data row; the switch in endings picks how the connection is made to end.
enum class Ending { Leave, DuplicateIdentity, Removed, ServerDrain, ServerStop, ServerKilled };

} // namespace

// Needed for QTest::addColumn<Ending> and QFETCH to store this enum in the test data.
Q_DECLARE_METATYPE(Ending)

void TestVoiceRoomStates::initTestCase()
{
    qRegisterMetaType<RoomConnectionState>();
    qRegisterMetaType<RoomDisconnectReason>();
    m_engine = std::make_unique<LiveKitEngine>();
}

void TestVoiceRoomStates::cleanupTestCase()
{
    m_engine.reset();
}

// Columns hold the ending, the states expected after connect, the expected reason and a timeout in
// seconds. The drain row expects ClientInitiated because the room leaves by itself once the server
// is draining.
void TestVoiceRoomStates::endings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QStringList>("statesAfterConnect");
    QTest::addColumn<RoomDisconnectReason>("reason");
    QTest::addColumn<int>("withinSeconds");

    QTest::newRow("own leave") << Ending::Leave << QStringList{"disconnected"}
                               << RoomDisconnectReason::ClientInitiated << 5;
    QTest::newRow("same identity joins elsewhere")
        << Ending::DuplicateIdentity << QStringList{"disconnected"} << RoomDisconnectReason::DuplicateIdentity << 10;
    QTest::newRow("removed by the server's API")
        << Ending::Removed << QStringList{"disconnected"} << RoomDisconnectReason::ParticipantRemoved << 10;
    QTest::newRow("server draining, then own leave")
        << Ending::ServerDrain << QStringList{"disconnected"} << RoomDisconnectReason::ClientInitiated << 5;
    QTest::newRow("server stopped") << Ending::ServerStop << QStringList{"disconnected"}
                                    << RoomDisconnectReason::ServerShutdown << 10;
    // A killed server sends nothing, so the engine first tries to reconnect and only later gives
    // up with Unknown; the 45 s timeout covers that.
    QTest::newRow("server killed") << Ending::ServerKilled << QStringList{"reconnecting", "disconnected"}
                                   << RoomDisconnectReason::Unknown << 45;
}

void TestVoiceRoomStates::endings()
{
    QFETCH(Ending, ending);
    QFETCH(QStringList, statesAfterConnect);
    QFETCH(RoomDisconnectReason, reason);
    QFETCH(int, withinSeconds);

    // A fresh server for each row, since several endings stop it.
    LiveKitTestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    LiveKitRoom room(*m_engine);
    // Created before connectToRoom so the "connecting" state is recorded.
    Recorder recorder(room);
    QSignalSpy connected(&room, &Room::connected);
    room.connectToRoom(server.url(), server.token("me", "states", "Me"));
    QVERIFY(QTest::qWaitFor([&] { return !connected.isEmpty(); }, 15000));
    QCOMPARE(recorder.states, (QStringList{"connecting", "connected"}));
    qInfo().noquote() << "connect:" << recorder.log.join(", ");
    // Clears the connect phase so the checks below see only what the ending causes.
    recorder.restart();

    // Declared outside the switch so the peer process and the second room stay alive until the row
    // ends, while the first room's ending is awaited.
    std::unique_ptr<PythonPeer> peer;
    std::unique_ptr<LiveKitRoom> second;
    switch (ending) {
    case Ending::Leave:
        room.disconnectFromRoom();
        break;
    case Ending::DuplicateIdentity: {
        second = std::make_unique<LiveKitRoom>(*m_engine);
        QSignalSpy secondConnected(second.get(), &Room::connected);
        // Uses the same identity "me" with another name, which is the case the DuplicateIdentity
        // row expects the server to end the first room for.
        second->connectToRoom(server.url(), server.token("me", "states", "Me again"));
        QVERIFY(QTest::qWaitFor([&] { return !secondConnected.isEmpty(); }, 15000));
        break;
    }
    case Ending::Removed:
        peer = std::make_unique<PythonPeer>();
        QVERIFY2(peer->start(&error), qPrintable(error));
        // The peer calls the server's API with its key and secret to remove identity "me" from
        // room "states".
        peer->send({{"cmd", "remove"}, {"url", server.httpUrl()}, {"key", server.apiKey()},
                    {"secret", server.apiSecret()}, {"room", "states"}, {"identity", "me"}});
        QVERIFY(!peer->waitFor("removed", 15000).isEmpty());
        break;
    case Ending::ServerDrain:
        // One SIGTERM only drains: connected participants stay connected, and the
        // server ends once the last one has left.
        server.requestStop();
        // After 2 s the server must still run, the room must still be connected and nothing may be
        // logged, which shows that draining leaves connected participants alone.
        QTest::qWait(2000);
        QVERIFY(server.running());
        QCOMPARE(room.connectionState(), RoomConnectionState::Connected);
        QVERIFY(recorder.log.isEmpty());
        room.disconnectFromRoom();
        QVERIFY(QTest::qWaitFor([&] { return !server.running(); }, 12000));
        break;
    case Ending::ServerStop:
        server.stop(200);
        break;
    case Ending::ServerKilled:
        server.stop(-1);
        break;
    }

    if (ending == Ending::ServerStop) {
        // Most stops send SERVER_SHUTDOWN at once; now and then livekit-server 1.13.5 ends
        // without a word and the engine gives up after its own reconnection time, like a
        // killed server. Either way the room must end disconnected, with one of these two.
        QVERIFY(QTest::qWaitFor([&] { return recorder.ended; }, 45000));
        qInfo().noquote() << QTest::currentDataTag() << ":" << recorder.log.join(", ");
        // Any other reason must be the killed-server outcome, with the same
        // reconnect-then-disconnect sequence.
        if (recorder.reason != reason) {
            QCOMPARE(recorder.reason, RoomDisconnectReason::Unknown);
            QCOMPARE(recorder.states, (QStringList{"reconnecting", "disconnected"}));
        } else {
            QCOMPARE(recorder.states, statesAfterConnect);
        }
    } else {
        QVERIFY(QTest::qWaitFor([&] { return recorder.ended; }, withinSeconds * 1000));
        qInfo().noquote() << QTest::currentDataTag() << ":" << recorder.log.join(", ");
        QCOMPARE(recorder.reason, reason);
        QCOMPARE(recorder.states, statesAfterConnect);
    }
    // Whatever the ending, the room must be back to its empty state, with no participants and no
    // quality.
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    QVERIFY(room.remoteParticipants().isEmpty());
    QCOMPARE(room.localConnectionQuality(), RoomConnectionQuality::Unknown);

    // The room can be used again at once (against a running server).
    if (!server.running())
        QVERIFY2(server.start(&error), qPrintable(error));
    // Reconnects as "me-again", so the still-connected second room of the DuplicateIdentity row
    // does not clash with it.
    QSignalSpy again(&room, &Room::connected);
    room.connectToRoom(server.url(), server.token("me-again", "states"));
    QVERIFY(QTest::qWaitFor([&] { return !again.isEmpty(); }, 15000));
    // Leaves before the room and the server go out of scope.
    room.disconnectFromRoom();
}

QTEST_GUILESS_MAIN(TestVoiceRoomStates)
#include "tst_voice_room_states.moc"
