// The live connection: a ticket per attempt sent as the first frame, JSON frames, the
// presence indicator, the back-off schedule on a virtual clock and the stop codes.

#include "viewfixture.h"

#include <QSignalSpy>
#include <QWebSocket>

using namespace lumetra;
using namespace lumetra::chat;
using namespace lumetra::chat::test;

namespace {
// The server side of the next socket the view opens, with the frames it received.
struct ServerSide
{
    QPointer<QWebSocket> socket;
    QStringList frames;
};

struct SocketFixture : ChannelFixture
{
    // The server side of the next socket the view opens.
    std::shared_ptr<ServerSide> nextSocket()
    {
        auto side = std::make_shared<ServerSide>();
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&server, &HttpTestServer::webSocketConnected, &server,
                                       [side, connection](QWebSocket *s) {
                                           QObject::disconnect(*connection);
                                           side->socket = s;
                                           QObject::connect(s, &QWebSocket::textMessageReceived, s,
                                                            [side](const QString &t) { side->frames.append(t); });
                                       });
        return side;
    }

    // Seeds the channel, answers tickets at once, opens the view (letting the first load
    // finish and its reload spacing run out when `settleFirst`) and waits for the ticket
    // frame on the first socket.
    // The server side of that socket, or null when the frame never came.
    std::shared_ptr<ServerSide> connect(int messages, bool settleFirst)
    {
        seed(messages);
        ticketsAnswered = true;
        auto side = nextSocket();
        open();
        if (settleFirst && !settle())
            return nullptr;
        if (settleFirst)
            clock->advance(kLiveReloadSpacingMs);
        if (!QTest::qWaitFor([&] { return side->frames.size() == 1; }))
            return nullptr;
        return side;
    }

    // The server closes the socket; true once the client has its retry scheduled.
    bool drop(ServerSide &side)
    {
        side.socket->close();
        return QTest::qWaitFor([&] { return reconnectPending(); });
    }

    // Fires the scheduled retry: the server side of the new socket once its ticket frame
    // is in, or null.
    std::shared_ptr<ServerSide> retry()
    {
        auto side = nextSocket();
        if (!fireReconnect() || !QTest::qWaitFor([&] { return side->frames.size() == 1; }))
            return nullptr;
        return side;
    }

    // The server announces `count` people in the chat; true once the view is live.
    bool announce(ServerSide &side, int count)
    {
        side.socket->sendTextMessage(QStringLiteral(R"({"type":"chat.presence","count":%1})").arg(count));
        return QTest::qWaitFor([&] { return view->live(); });
    }
};
} // namespace

class SocketTest : public QObject
{
    Q_OBJECT
private slots:
    void ticketIsTheFirstFrameOfEveryAttempt()
    {
        SocketFixture f;
        const auto first = f.connect(2, false);
        QVERIFY(first);
        const ChannelView &view = *f.view;
        QCOMPARE(first->frames, QStringList{"t1"});
        // Open but no frame yet: still connecting.
        QVERIFY(!view.live());
        QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
        QCOMPARE(first->socket->requestUrl().path(), QStringLiteral("/api/v1/chat/ws"));

        QVERIFY(f.announce(*first, 1));
        QCOMPARE(view.presenceText(), QStringLiteral("1 в чате"));

        QVERIFY(f.drop(*first));
        QVERIFY(!view.live());
        QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
        const auto second = f.retry();
        QVERIFY(second);
        QCOMPARE(second->frames, QStringList{"t2"});
        QCOMPARE(f.server.requests("POST", "/channels/c1/socket-ticket").size(), 2);
        QTest::qWait(50);
        QCOMPARE(first->frames.size(), 1); // the client sends nothing else
    }

    // Whatever changed while the connection was down was never announced: the first frame
    // of a later connection reloads; the first connection's does not.
    void reconnectReloads()
    {
        SocketFixture f;
        const auto first = f.connect(2, true);
        QVERIFY(first);
        QVERIFY(f.announce(*first, 1));
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 1);

        QVERIFY(f.drop(*first));
        f.history.prepend(ChannelFixture::json(3, "bob"));
        const auto second = f.retry();
        QVERIFY(second);
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 1); // open, but nothing arrived yet
        second->socket->sendTextMessage(R"({"type":"chat.presence","count":1})");
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().first() == QStringLiteral("3"); }));
        QCOMPARE(f.pageRequests().size(), 2);
    }

    void frames_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("presence");
        QTest::addColumn<int>("loads"); // extra loads caused
        QTest::newRow("presence") << R"({"type":"chat.presence","count":3})" << false << true << "3 в чате" << 0;
        QTest::newRow("changed") << R"({"type":"chat.changed"})" << false << true << "… в чате" << 1;
        QTest::newRow("unknown type only makes it live") << R"({"type":"chat.typing","who":"x"})" << false << true << "… в чате" << 0;
        QTest::newRow("presence with a wrong count type") << R"({"type":"chat.presence","count":"many"})" << false << true << "… в чате" << 0;
        QTest::newRow("JSON that is no event") << R"([1,2,3])" << false << true << "… в чате" << 0;
        QTest::newRow("not JSON") << R"({"type":"chat.changed")" << false << false << "Подключение…" << 0;
        QTest::newRow("plain text") << "hello" << false << false << "Подключение…" << 0;
        QTest::newRow("binary") << R"({"type":"chat.changed"})" << true << false << "Подключение…" << 0;
    }

    void frames()
    {
        QFETCH(QString, frame);
        QFETCH(bool, binary);
        QFETCH(int, loads);
        SocketFixture f;
        const auto side = f.connect(2, true);
        QVERIFY(side);
        const ChannelView &view = *f.view;
        const qsizetype before = f.pageRequests().size();
        if (binary)
            side->socket->sendBinaryMessage(frame.toUtf8());
        else
            side->socket->sendTextMessage(frame);
        // Frames are handled in order: once the answer to a later ping is back, the
        // client has seen the frame.
        QSignalSpy pong(side->socket.data(), &QWebSocket::pong);
        side->socket->ping();
        QVERIFY(pong.wait(5000));
        QVERIFY(f.settle());
        QTEST(view.live(), "live");
        QTEST(view.presenceText(), "presence");
        QCOMPARE(f.pageRequests().size(), before + loads);
        QVERIFY(!f.reconnectPending());
    }

    void changedBurstDuringALoadCostsOneLoad()
    {
        SocketFixture f;
        const auto side = f.connect(2, true);
        QVERIFY(side);
        ChannelView &view = *f.view;
        f.holdPages = true;
        view.load();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        for (int i = 0; i < 10; ++i)
            side->socket->sendTextMessage(R"({"type":"chat.changed"})");
        QVERIFY(QTest::qWaitFor([&] { return view.live(); }));
        QTest::qWait(100);
        QCOMPARE(f.heldPages.size(), 1);
        f.releasePages();
        f.clock->advance(kLiveReloadSpacingMs);
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        f.releasePages();
        QVERIFY(f.settle());
        QTest::qWait(100);
        QCOMPARE(f.pageRequests().size(), 3); // first load, the held one, one more
    }

    // Every attempt is refused at the handshake: the delays grow to the ceiling; a frame
    // resets the counter so the next loss starts again from the bottom.
    void backOffSchedule_data()
    {
        QTest::addColumn<double>("r");
        QTest::addColumn<QList<int>>("delays");
        QTest::newRow("r = 0") << 0.0 << QList<int>{350, 700, 1400, 2800, 5600, 10500, 10500};
        QTest::newRow("r = 0.5") << 0.5 << QList<int>{425, 850, 1700, 3400, 6800, 12750, 12750};
        QTest::newRow("r just under 1") << std::nextafter(1.0, 0.0) << QList<int>{499, 999, 1999, 3999, 7999, 14999, 14999};
    }

    void backOffSchedule()
    {
        QFETCH(double, r);
        QFETCH(QList<int>, delays);
        SocketFixture f;
        f.seed(1);
        f.random = r;
        f.ticketsAnswered = true;
        f.server.refuseWebSockets(true);
        ChannelView &view = f.open();
        for (qsizetype i = 0; i < delays.size(); ++i) {
            QVERIFY2(QTest::qWaitFor([&] { return f.reconnectPending(); }), qPrintable(QString::number(i)));
            QCOMPARE(f.reconnectDelays().size(), i + 1);
            QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
            if (i + 1 < delays.size())
                QVERIFY(f.fireReconnect());
        }
        QCOMPARE(f.reconnectDelays(), delays);
        QCOMPARE(f.server.requests("POST", "/channels/c1/socket-ticket").size(), delays.size());
        // Failed connects only reconnect: nothing in the error line.
        QCOMPARE(view.errorText(), QString());

        // Let the next attempt through and deliver a frame: the counter starts again.
        f.server.refuseWebSockets(false);
        const auto side = f.retry();
        QVERIFY(side);
        QVERIFY(f.announce(*side, 2));
        QCOMPARE(view.socket()->attemptCounter(), 0);
        QVERIFY(f.drop(*side));
        QCOMPARE(f.reconnectDelays().last(), delays.first());
    }

    void openWithoutFrameDoesNotReset()
    {
        SocketFixture f;
        const auto first = f.connect(1, false);
        QVERIFY(first);
        const ChannelView &view = *f.view;
        QVERIFY(f.drop(*first));
        const auto second = f.retry();
        QVERIFY(second);
        QVERIFY(f.drop(*second));
        QCOMPARE(f.reconnectDelays(), (QList<int>{350, 700}));
        QCOMPARE(view.socket()->attemptCounter(), 2);
        // A lost connection after the open is no error to show.
        QCOMPARE(view.errorText(), QString());
    }

    void ticketFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("expires");
        QTest::newRow("401 ends and signs out") << 401 << true << true;
        QTest::newRow("403 ends") << 403 << true << false;
        QTest::newRow("404 ends") << 404 << true << false;
        QTest::newRow("500 retries") << 500 << false << false;
        QTest::newRow("429 retries") << 429 << false << false;
    }

    void ticketFailures()
    {
        QFETCH(int, status);
        QFETCH(bool, ends);
        QFETCH(bool, expires);
        ChannelFixture f;
        f.seed(1);
        f.server.always("POST", QStringLiteral("/auth/refresh"), CannedReply::error(401, "unauthorized"));
        ChannelView &view = f.open();
        QSignalSpy expired(&view, &ChannelView::sessionExpired);
        QVERIFY(f.settle());
        QVERIFY(QTest::qWaitFor([&] { return f.heldTickets.size() == 1; }));
        f.heldTickets.first().reply(CannedReply::error(status, "x"));
        QVERIFY(QTest::qWaitFor([&] { return view.socket()->hasEnded() || f.reconnectPending(); }));
        QTest::qWait(50);
        // Only a refusal reaches the error line; anything else just reconnects.
        QCOMPARE(!view.errorText().isEmpty(), ends);
        QCOMPARE(view.socket()->hasEnded(), ends);
        QCOMPARE(f.reconnectPending(), !ends);
        QCOMPARE(expired.count() > 0, expires);
        QCOMPARE(view.messages()->count() == 0, ends);
    }

    void noTicketAnswerAfterClose()
    {
        ChannelFixture f;
        f.seed(1);
        ChannelView &view = f.open();
        QVERIFY(QTest::qWaitFor([&] { return f.heldTickets.size() == 1; }));
        int sockets = 0;
        QObject::connect(&f.server, &HttpTestServer::webSocketConnected, &f.server, [&] { ++sockets; });
        view.close();
        f.heldTickets.first().reply(CannedReply::json(200, QJsonObject{{"ticket", "late"}}));
        QTest::qWait(200);
        QCOMPARE(sockets, 0);
        QVERIFY(!f.reconnectPending());
    }

    void closingTheViewClosesTheSocketWithoutReconnect()
    {
        SocketFixture f;
        const auto side = f.connect(1, false);
        QVERIFY(side);
        ChannelView &view = *f.view;
        QSignalSpy gone(side->socket.data(), &QWebSocket::disconnected);
        view.close();
        QVERIFY(gone.wait(3000) || gone.count() > 0);
        QTest::qWait(50);
        QVERIFY(!f.reconnectPending());
        QVERIFY(f.reconnectDelays().isEmpty());
        QCOMPARE(f.server.requests("POST", "/channels/c1/socket-ticket").size(), 1);
    }
};

QTEST_GUILESS_MAIN(SocketTest)
#include "tst_socket.moc"
