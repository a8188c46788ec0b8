#include "FfiHandle.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::test;

// Joining and leaving over and over leaves nothing of the engine's behind: every handle
// it gave us is dropped, and memory stays flat.
class TestVoiceRoomHandles : public QObject {
    Q_OBJECT

private slots:
    void joinLeaveLoop();
};

namespace {

// Resident memory after handing freed heap back, so only memory still in use counts.
long residentKiB()
{
    malloc_trim(0);
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

class CountingSink : public RemoteAudioSink {
public:
    void onRemoteAudio(const QString &, const QString &, const int16_t *, int frames, int, int) override
    {
        samples += frames;
    }
    std::atomic<long> samples{0};
};

} // namespace

void TestVoiceRoomHandles::joinLeaveLoop()
{
    qRegisterMetaType<RoomConnectionState>();
    qRegisterMetaType<RoomDisconnectReason>();
    LiveKitTestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // Someone in the room who talks all the time, so that every round also receives.
    PythonPeer peer;
    QVERIFY2(peer.start(&error), qPrintable(error));
    peer.send({{"cmd", "connect"}, {"url", server.url()}, {"token", server.token("peer", "loop")}});
    QVERIFY(!peer.waitFor("connected", 15000).isEmpty());
    peer.send({{"cmd", "publish_tone"}, {"freq", 300}, {"dbfs", -20}, {"seconds", 600}});
    QVERIFY(!peer.waitFor("published", 15000).isEmpty());

    LiveKitEngine engine;
    QVERIFY(engine.ensureLoaded(&error));
    const long baseline = FfiHandle::liveCount();
    CountingSink sink;
    LiveKitRoom room(engine);
    room.setRemoteAudioSink(&sink);
    QSignalSpy connected(&room, &Room::connected);
    QSignalSpy published(&room, &Room::localTrackPublished);
    QSignalSpy subscribed(&room, &Room::remoteAudioSubscribed);

    const int16_t frame[Room::kCaptureFrameSamples] = {};
    long rssAfterWarmUp = 0;
    long mostHandlesAfterLeave = 0;
    const int rounds = 50;
    for (int round = 1; round <= rounds; ++round) {
        connected.clear();
        published.clear();
        subscribed.clear();
        room.connectToRoom(server.url(), server.token("me", "loop"));
        QVERIFY2(QTest::qWaitFor([&] { return !connected.isEmpty(); }, 15000), qPrintable(QString::number(round)));
        room.publishMicrophone(false);
        QVERIFY(QTest::qWaitFor([&] { return !published.isEmpty() && !subscribed.isEmpty(); }, 15000));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(room.captureFrame(frame));
            QTest::qWait(10);
        }
        QVERIFY(FfiHandle::liveCount() > baseline); // room, participant, source, track, stream...
        room.disconnectFromRoom();
        // Handles are dropped on the worker as the engine confirms; give it a moment.
        QTest::qWaitFor([&] { return FfiHandle::liveCount() <= baseline; }, 3000);
        mostHandlesAfterLeave = std::max(mostHandlesAfterLeave, FfiHandle::liveCount() - baseline);
        if (round == 10)
            rssAfterWarmUp = residentKiB();
    }
    const long rssAtEnd = residentKiB();
    const double perRound = double(rssAtEnd - rssAfterWarmUp) / (rounds - 10);
    qInfo().noquote() << QString("%1 rounds: handles held after leaving at most %2 above the start; "
                                 "resident memory %3 KiB after 10 rounds, %4 KiB after %1 (%5 KiB a round); "
                                 "%6 remote samples received")
                             .arg(rounds)
                             .arg(mostHandlesAfterLeave)
                             .arg(rssAfterWarmUp)
                             .arg(rssAtEnd)
                             .arg(perRound, 0, 'f', 1)
                             .arg(sink.samples.load());
    QCOMPARE(FfiHandle::liveCount(), baseline);
    QCOMPARE(mostHandlesAfterLeave, 0L);
    QVERIFY(sink.samples.load() > 0);
    // The engine itself keeps about 0.5 MiB per connection, and about 1 MiB with a
    // published and a received track: its own Python SDK shows the same figures on this
    // loop. More than that is ours.
    QVERIFY2(perRound < 1536.0, qPrintable(QString::number(perRound)));
    QCOMPARE(room.capturedFramesDropped(), 0ULL);
}

QTEST_GUILESS_MAIN(TestVoiceRoomHandles)
#include "tst_voice_room_handles.moc"
