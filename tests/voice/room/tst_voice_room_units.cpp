/*
 * Tests the room's building blocks that run without a real engine or server. These cover
 * thread-safe event delivery, matching async ids to their handlers, the hand-written capture
 * request encoder, handle ownership counting, the mapping of engine enums and texts, the behaviour
 * of an engine whose library fails to load, and the scripted FakeRoom. Protobuf's generated code
 * serves as the reference: its descriptors list every enum value to map, and its parser and
 * serializer check the encoder byte for byte. Each test builds its own objects, so the tests do
 * not depend on each other.
 */
#include "CapturePool.h"
#include "EngineMapping.h"
#include "EventQueue.h"
#include "FakeRoom.h"
#include "FfiHandle.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "PendingRequests.h"

#include "ffi.pb.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace lumetra;

namespace lumetra {
// These overloads live in namespace lumetra so QCOMPARE finds them by argument-dependent lookup
// and prints names on a failure; QTest deletes the result with delete[], which matches qstrdup.
inline char *toString(RoomConnectionState v) { return qstrdup(qPrintable(stateName(v))); }
inline char *toString(RoomDisconnectReason v) { return qstrdup(qPrintable(reasonName(v))); }
} // namespace lumetra

// The room's parts that need no engine and no server.
class TestVoiceRoomUnits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void queueKeepsEveryProducersOrder();
    void pendingRequests_data();
    void pendingRequests();
    void earlyCallbacksAreBounded();
    void captureRequestEncoding_data();
    void captureRequestEncoding();
    void ownedHandlesDropWhatIsNotTaken();
    void engineEnumsMapByName();
    void engineTextsHideTokens_data();
    void engineTextsHideTokens();
    void engineThatCannotLoad_data();
    void engineThatCannotLoad();
    void fakeRoomPlaysTheServer();
};

// Registers the enums so the QSignalSpy instances in later tests can record them.
void TestVoiceRoomUnits::initTestCase()
{
    qRegisterMetaType<RoomConnectionState>();
    qRegisterMetaType<RoomDisconnectReason>();
}

void TestVoiceRoomUnits::queueKeepsEveryProducersOrder()
{
    // Several threads push at once (as the engine's callback threads do) while the
    // consumer drains and sleeps on the queue: nothing is lost, each producer's items
    // arrive in its own order.
    EventQueue<std::pair<int, int>> queue;
    // 4 producers × 20000 items gives 80000 items that must all come out.
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < perProducer; ++i)
                queue.push({p, i});
        });
    std::vector<int> next(producers, 0);
    int received = 0;
    bool inOrder = true;
    while (received < producers * perProducer) {
        // The sequence is read before draining, and wait is handed that value, so the consumer
        // compares against what it last saw rather than against the moment it starts waiting.
        const uint32_t seen = queue.sequence();
        bool any = false;
        while (auto item = queue.pop()) {
            any = true;
            // Each item's index must equal the next one expected from its producer. For example,
            // after producer 2's item 7, the next item from producer 2 must be 8.
            inOrder = inOrder && item->second == next[std::size_t(item->first)];
            next[std::size_t(item->first)] = item->second + 1;
            ++received;
        }
        // The consumer waits only when a drain got nothing and items are still missing, so it
        // never blocks after the last of the 80000 has arrived.
        if (!any && received < producers * perProducer)
            queue.wait(seen);
    }
    for (auto &t : threads)
        t.join();
    QVERIFY(inOrder);
    QCOMPARE(received, producers * perProducer);
    QVERIFY(!queue.pop());
}

// Each row is a script of steps, and delivered lists the payloads the handler for id 1 must
// receive, in order.
void TestVoiceRoomUnits::pendingRequests_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("delivered");
    // e: expect(id 1), c: complete(id 1, payload n), x: cancel(id 1), o: complete(id 2, payload n)
    QTest::newRow("answer after registration") << "e c5" << QList<int>{5};
    QTest::newRow("callback before registration is kept") << "c7 e" << QList<int>{7};
    QTest::newRow("other ids stay apart") << "o3 e c4" << QList<int>{4};
    QTest::newRow("a handler runs once") << "e c1 c2" << QList<int>{1};
    QTest::newRow("cancelled: not delivered") << "e x c6" << QList<int>{};
    // The complete after the cancel is kept as an early answer, and the next expect picks it up.
    QTest::newRow("cancelled, then registered again: the kept callback") << "e x c6 e" << QList<int>{6};
}

void TestVoiceRoomUnits::pendingRequests()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, delivered);
    PendingRequests<int> pending;
    QList<int> got;
    // The first character is the operation and the rest is the payload; for "e" and "x" the
    // payload parses to 0 and is ignored.
    for (const QString &step : steps.split(' ')) {
        const QChar op = step.at(0);
        const int value = step.mid(1).toInt();
        if (op == 'e')
            pending.expect(1, [&got](int v) { got << v; });
        else if (op == 'c')
            pending.complete(1, value);
        else if (op == 'o')
            pending.complete(2, value);
        else if (op == 'x')
            pending.cancel(1);
    }
    QCOMPARE(got, delivered);
}

// With room for 3 early answers, five completes with no handler all return false, and only ids 3,
// 4 and 5 are kept.
void TestVoiceRoomUnits::earlyCallbacksAreBounded()
{
    PendingRequests<int> pending(3);
    for (int id = 1; id <= 5; ++id)
        QVERIFY(!pending.complete(uint64_t(id), id * 10));
    QCOMPARE(pending.earlyCount(), std::size_t(3));
    int got = -1;
    // Id 1 was the oldest early answer and was dropped to make room, so nothing is delivered.
    pending.expect(1, [&](int v) { got = v; }); // the oldest went
    QCOMPARE(got, -1);
    pending.expect(5, [&](int v) { got = v; });
    QCOMPARE(got, 50);
    bool failed = false;
    // failAll with nothing waiting leaves no trace, so only the handler registered afterwards is
    // failed by the second call, and that call leaves nothing waiting.
    pending.failAll(-1);
    pending.expect(9, [&](int v) { failed = v == -1; });
    pending.failAll(-1);
    QVERIFY(failed);
    QCOMPARE(pending.waitingCount(), std::size_t(0));
}

void TestVoiceRoomUnits::captureRequestEncoding_data()
{
    QTest::addColumn<quint64>("source");
    QTest::addColumn<quint64>("pointer");
    QTest::addColumn<quint64>("asyncId");
    QTest::newRow("small values") << quint64(3) << quint64(0x1000) << quint64(1);
    QTest::newRow("user-space pointer, tagged id")
        << quint64(123456) << quint64(0x7ffd12345678) << quint64(LiveKitEngine::captureAsyncId(15, 0xffffffffffULL, 31));
    QTest::newRow("largest values") << ~quint64(0) << ~quint64(0) << ~quint64(0);
}

void TestVoiceRoomUnits::captureRequestEncoding()
{
    QFETCH(quint64, source);
    QFETCH(quint64, pointer);
    QFETCH(quint64, asyncId);
    uint8_t bytes[kMaxCaptureRequest];
    // The address is only compared as a number after parsing; each frame is 1 channel, 48000 Hz
    // and 480 samples.
    const std::size_t size = encodeCaptureRequest(bytes, source, reinterpret_cast<const int16_t *>(pointer), 1,
                                                  48000, 480, asyncId);
    QVERIFY(size <= kMaxCaptureRequest);
    livekit::proto::FfiRequest request;
    // ParseFromArray fails if a required field is absent, so a successful parse also proves the
    // encoder wrote all of them.
    QVERIFY(request.ParseFromArray(bytes, int(size))); // required fields present too
    QVERIFY(request.has_capture_audio_frame());
    const auto &capture = request.capture_audio_frame();
    QCOMPARE(quint64(capture.source_handle()), source);
    QCOMPARE(quint64(capture.request_async_id()), asyncId);
    QCOMPARE(quint64(capture.buffer().data_ptr()), pointer);
    QCOMPARE(capture.buffer().num_channels(), 1u);
    QCOMPARE(capture.buffer().sample_rate(), 48000u);
    QCOMPARE(capture.buffer().samples_per_channel(), 480u);
    // And the generated code writes the very same bytes.
    std::string reference;
    request.SerializeToString(&reference);
    // The hand encoding must match protobuf's own serialization byte for byte, not just parse to
    // the same values.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size)), QByteArray::fromStdString(reference));
    // The all-ones row is excluded because it was not built by captureAsyncId, even if it looks
    // tagged.
    if (LiveKitEngine::isCaptureAsyncId(asyncId) && asyncId != ~quint64(0)) {
        QCOMPARE(LiveKitEngine::capturePoolIndex(asyncId), 15);
        QCOMPARE(LiveKitEngine::captureSlot(asyncId), 31u);
    }
}

void TestVoiceRoomUnits::ownedHandlesDropWhatIsNotTaken()
{
    // A baseline is taken because other live handles may exist; only the difference is checked.
    const long before = FfiHandle::liveCount();
    livekit::proto::FfiEvent event;
    auto *result = event.mutable_connect()->mutable_result();
    result->mutable_room()->mutable_handle()->set_id(11);
    result->mutable_local_participant()->mutable_handle()->set_id(12);
    auto *remote = result->add_participants();
    remote->mutable_participant()->mutable_handle()->set_id(13);
    remote->add_publications()->mutable_handle()->set_id(14);
    remote->add_publications()->mutable_handle()->set_id(15);
    {
        // Collects the five handle ids in the connect result: room 11, local participant 12,
        // remote participant 13 and publications 14 and 15.
        OwnedHandles handles(event);
        QCOMPARE(handles.size(), std::size_t(5));
        QCOMPARE(FfiHandle::liveCount(), before + 5);
        FfiHandle room = handles.take(11);
        QCOMPARE(room.id(), uint64_t(11));
        QVERIFY(!handles.take(11)); // taken already
        QVERIFY(!handles.take(99)); // never there
        QCOMPARE(handles.size(), std::size_t(4));
        FfiHandle moved = std::move(room);
        QVERIFY(!room);
        QCOMPARE(moved.id(), uint64_t(11));
        // release hands the id over without dropping it, so the live count falls to before + 4,
        // the four still held by handles.
        QCOMPARE(moved.release(), uint64_t(11)); // handed over: no longer ours
        QCOMPARE(FfiHandle::liveCount(), before + 4);
    }
    // Leaving the scope drops the four handles that were not taken.
    QCOMPARE(FfiHandle::liveCount(), before);
}

void TestVoiceRoomUnits::engineEnumsMapByName()
{
    // Every reason the engine knows has its own value here, with the engine's name.
    const auto *reasons = livekit::proto::DisconnectReason_descriptor();
    QSet<RoomDisconnectReason> seen;
    for (int i = 0; i < reasons->value_count(); ++i) {
        const auto *value = reasons->value(i);
        const RoomDisconnectReason mapped = mapReason(livekit::proto::DisconnectReason(value->number()));
        QCOMPARE(reasonName(mapped), QString::fromStdString(value->name()));
        seen.insert(mapped);
    }
    // Equal sizes show that no two engine reasons map to the same value.
    QCOMPARE(seen.size(), reasons->value_count());

    QCOMPARE(mapState(livekit::proto::CONN_CONNECTED), RoomConnectionState::Connected);
    QCOMPARE(mapState(livekit::proto::CONN_RECONNECTING), RoomConnectionState::Reconnecting);
    QCOMPARE(mapState(livekit::proto::CONN_DISCONNECTED), RoomConnectionState::Disconnected);
    // Exactly three connection states exist, so the three checks above cover all of them.
    QCOMPARE(livekit::proto::ConnectionState_descriptor()->value_count(), 3);

    const auto *qualities = livekit::proto::ConnectionQuality_descriptor();
    for (int i = 0; i < qualities->value_count(); ++i) {
        const auto *value = qualities->value(i);
        // The expected name is the engine's name without its "QUALITY_" prefix, in lower case;
        // QUALITY_GOOD must give "good".
        const QString expected = QString::fromStdString(value->name()).mid(QStringLiteral("QUALITY_").size()).toLower();
        QCOMPARE(qualityName(mapQuality(livekit::proto::ConnectionQuality(value->number()))), expected);
    }
}

void TestVoiceRoomUnits::engineTextsHideTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("refused token quoted")
        << "client error: 401 Unauthorized - invalid token: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJtZSJ9.c2ln-_x, error: bad"
        << "client error: 401 Unauthorized - invalid token: [token], error: bad";
    QTest::newRow("token in a URL")
        << "GET ws://h/rtc?sdk=cpp&access_token=abc.def.ghi&auto_subscribe=1 failed"
        << "GET ws://h/rtc?sdk=cpp&access_token=[token]&auto_subscribe=1 failed";
    QTest::newRow("nothing secret") << "Connection refused (os error 111)" << "Connection refused (os error 111)";
}

void TestVoiceRoomUnits::engineTextsHideTokens()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(redactEngineText(text), expected);
}

void TestVoiceRoomUnits::engineThatCannotLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("missing file") << "/nonexistent/liblivekit_ffi.so" << "not found";
    QTest::newRow("not a library") << "TEXT" << "could not be loaded";
    QTest::newRow("a library, but not the engine") << "libz.so.1" << "missing entry points";
}

void TestVoiceRoomUnits::engineThatCannotLoad()
{
    QFETCH(QString, path);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    // "TEXT" marks the case where a plain text file is written under the library's file name in a
    // temporary directory.
    if (path == "TEXT") {
        path = dir.filePath("liblivekit_ffi.so");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an ELF file");
    } else if (!path.startsWith('/')) {
        // Bare names are looked up in one fixed library directory, and the row is skipped when the
        // file is not there.
        path = "/usr/lib/x86_64-linux-gnu/" + path;
        if (!QFile::exists(path))
            QSKIP("no such library here");
    }
    LiveKitEngine engine(path);
    QString error;
    QVERIFY(!engine.ensureLoaded(&error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(!engine.isLoaded());

    // A room on it reports the failure as a failed connect and stays disconnected.
    LiveKitRoom room(engine);
    QSignalSpy failed(&room, &Room::connectFailed);
    QSignalSpy states(&room, &Room::connectionStateChanged);
    // The load error has to come back through connectFailed, carrying the same text as
    // ensureLoaded.
    room.connectToRoom("ws://127.0.0.1:9", "token");
    QVERIFY(failed.wait(2000));
    QVERIFY(failed.first().first().toString().contains(errorPart));
    QCOMPARE(room.connectionState(), RoomConnectionState::Disconnected);
    // No state change at all, not even "connecting", is allowed on a failed load.
    QVERIFY(states.isEmpty());
    QVERIFY(!room.captureFrame(std::array<int16_t, 480>{}.data()));
}

void TestVoiceRoomUnits::fakeRoomPlaysTheServer()
{
    FakeRoom room;
    QSignalSpy states(&room, &Room::connectionStateChanged);
    QSignalSpy failed(&room, &Room::microphonePublishFailed);
    QSignalSpy published(&room, &Room::localTrackPublished);
    QSignalSpy muted(&room, &Room::trackMuted);
    QSignalSpy gone(&room, &Room::disconnected);

    // Publishing before any connect must fail at once and synchronously.
    room.publishMicrophone(false); // not connected
    QCOMPARE(failed.size(), 1);
    room.connectToRoom("ws://x", "t");
    QCOMPARE(room.lastToken, QString("t"));
    QCOMPARE(room.connectionState(), RoomConnectionState::Connecting);
    // Connects with one remote participant "a"; its microphone later shows as off after
    // simulateTrackMuted.
    room.simulateConnected("me", {{"a", "A", "", true}});
    QCOMPARE(room.connectionState(), RoomConnectionState::Connected);
    room.publishMicrophone(true);
    QCOMPARE(published.size(), 1);
    QVERIFY(room.hasMicrophoneTrack());
    QVERIFY(!room.microphoneEnabled());
    room.setMicrophoneMuted(false);
    QVERIFY(room.microphoneEnabled());
    room.simulateTrackMuted("a", true);
    QCOMPARE(muted.size(), 1);
    QVERIFY(!room.remoteParticipants().first().microphoneEnabled);
    int16_t frame[480] = {};
    QVERIFY(room.captureFrame(frame));
    // Disconnecting must drop the local track and the remotes, and captureFrame must then refuse
    // frames.
    room.simulateDisconnected(RoomDisconnectReason::SignalClose);
    QCOMPARE(gone.first().first().value<RoomDisconnectReason>(), RoomDisconnectReason::SignalClose);
    QVERIFY(!room.hasMicrophoneTrack());
    QVERIFY(room.remoteParticipants().isEmpty());
    QVERIFY(!room.captureFrame(frame));
    // Three changes were recorded: connecting, connected and disconnected.
    QCOMPARE(states.size(), 3);
}

QTEST_GUILESS_MAIN(TestVoiceRoomUnits)
#include "tst_voice_room_units.moc"
