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

std::shared_ptr<ServerSide> nextSocket(ChannelFixture &f)
{
    auto side = std::make_shared<ServerSide>();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&f.server, &HttpTestServer::webSocketConnected, &f.server,
                                   [side, connection](QWebSocket *s) {
                                       QObject::disconnect(*connection);
                                       side->socket = s;
                                       QObject::connect(s, &QWebSocket::textMessageReceived, s,
                                                        [side](const QString &t) { side->frames.append(t); });
                                   });
    return side;
}
} // namespace

class SocketTest : public QObject
{
    Q_OBJECT
private slots:
    void ticketIsTheFirstFrameOfEveryAttempt()
    {
        ChannelFixture f;
        f.seed(2);
        f.ticketsAnswered = true;
        auto first = nextSocket(f);
        ChannelView &view = f.open();
        QVERIFY(QTest::qWaitFor([&] { return first->frames.size() == 1; }));
        QCOMPARE(first->frames, QStringList{"t1"});
        // Open but no frame yet: still connecting.
        QVERIFY(!view.live());
        QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
        QCOMPARE(first->socket->requestUrl().path(), QStringLiteral("/api/v1/chat/ws"));

        first->socket->sendTextMessage(R"({"type":"chat.presence","count":1})");
        QVERIFY(QTest::qWaitFor([&] { return view.live(); }));
        QCOMPARE(view.presenceText(), QStringLiteral("1 в чате"));

        auto second = nextSocket(f);
        first->socket->close();
        QVERIFY(QTest::qWaitFor([&] { return f.clock->active; }));
        QVERIFY(!view.live());
        QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
        QVERIFY(f.clock->fire());
        QVERIFY(QTest::qWaitFor([&] { return second->frames.size() == 1; }));
        QCOMPARE(second->frames, QStringList{"t2"});
        QCOMPARE(f.server.requests("POST", "/channels/c1/socket-ticket").size(), 2);
        QTest::qWait(50);
        QCOMPARE(first->frames.size(), 1); // the client sends nothing else
    }

    // Whatever changed while the connection was down was never announced: the first frame
    // of a later connection reloads; the first connection's does not.
    void reconnectReloads()
    {
        ChannelFixture f;
        f.seed(2);
        f.ticketsAnswered = true;
        auto first = nextSocket(f);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QVERIFY(QTest::qWaitFor([&] { return first->frames.size() == 1; }));
        first->socket->sendTextMessage(R"({"type":"chat.presence","count":1})");
        QVERIFY(QTest::qWaitFor([&] { return view.live(); }));
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 1);

        auto second = nextSocket(f);
        first->socket->close();
        QVERIFY(QTest::qWaitFor([&] { return f.clock->active; }));
        f.history.prepend(ChannelFixture::json(3, "bob"));
        QVERIFY(f.clock->fire());
        QVERIFY(QTest::qWaitFor([&] { return second->frames.size() == 1; }));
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
        ChannelFixture f;
        f.seed(2);
        f.ticketsAnswered = true;
        auto side = nextSocket(f);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QVERIFY(QTest::qWaitFor([&] { return side->frames.size() == 1; }));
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
        QVERIFY(!f.clock->active);
    }

    void changedBurstDuringALoadCostsOneLoad()
    {
        ChannelFixture f;
        f.seed(2);
        f.ticketsAnswered = true;
        auto side = nextSocket(f);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QVERIFY(QTest::qWaitFor([&] { return side->frames.size() == 1; }));
        f.holdPages = true;
        view.load();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        for (int i = 0; i < 10; ++i)
            side->socket->sendTextMessage(R"({"type":"chat.changed"})");
        QVERIFY(QTest::qWaitFor([&] { return view.live(); }));
        QTest::qWait(100);
        QCOMPARE(f.heldPages.size(), 1);
        f.releasePages();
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
        ChannelFixture f;
        f.seed(1);
        f.random = r;
        f.ticketsAnswered = true;
        f.server.refuseWebSockets(true);
        ChannelView &view = f.open();
        for (qsizetype i = 0; i < delays.size(); ++i) {
            QVERIFY2(QTest::qWaitFor([&] { return f.clock->active; }), qPrintable(QString::number(i)));
            QCOMPARE(f.clock->delays.size(), i + 1);
            QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
            if (i + 1 < delays.size())
                QVERIFY(f.clock->fire());
        }
        QCOMPARE(f.clock->delays, delays);
        QCOMPARE(f.server.requests("POST", "/channels/c1/socket-ticket").size(), delays.size());
        // The refused handshake is shown in the error line.
        QVERIFY(!view.errorText().isEmpty());

        // Let the next attempt through and deliver a frame: the counter starts again.
        f.server.refuseWebSockets(false);
        auto side = nextSocket(f);
        QVERIFY(f.clock->fire());
        QVERIFY(QTest::qWaitFor([&] { return side->frames.size() == 1; }));
        side->socket->sendTextMessage(R"({"type":"chat.presence","count":2})");
        QVERIFY(QTest::qWaitFor([&] { return view.live(); }));
        QCOMPARE(view.socket()->attemptCounter(), 0);
        side->socket->close();
        QVERIFY(QTest::qWaitFor([&] { return f.clock->active; }));
        QCOMPARE(f.clock->delays.last(), delays.first());
    }

    void openWithoutFrameDoesNotReset()
    {
        ChannelFixture f;
        f.seed(1);
        f.ticketsAnswered = true;
        auto first = nextSocket(f);
        ChannelView &view = f.open();
        QVERIFY(QTest::qWaitFor([&] { return first->frames.size() == 1; }));
        first->socket->close();
        QVERIFY(QTest::qWaitFor([&] { return f.clock->active; }));
        auto second = nextSocket(f);
        QVERIFY(f.clock->fire());
        QVERIFY(QTest::qWaitFor([&] { return second->frames.size() == 1; }));
        second->socket->close();
        QVERIFY(QTest::qWaitFor([&] { return f.clock->active; }));
        QCOMPARE(f.clock->delays, (QList<int>{350, 700}));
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
        QVERIFY(QTest::qWaitFor([&] { return !view.errorText().isEmpty(); }));
        QTest::qWait(50);
        QCOMPARE(view.socket()->hasEnded(), ends);
        QCOMPARE(f.clock->active, !ends);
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
        QVERIFY(!f.clock->active);
    }

    void closingTheViewClosesTheSocketWithoutReconnect()
    {
        ChannelFixture f;
        f.seed(1);
        f.ticketsAnswered = true;
        auto side = nextSocket(f);
        ChannelView &view = f.open();
        QVERIFY(QTest::qWaitFor([&] { return side->frames.size() == 1; }));
        QSignalSpy gone(side->socket.data(), &QWebSocket::disconnected);
        view.close();
        QVERIFY(gone.wait(3000) || gone.count() > 0);
        QTest::qWait(50);
        QVERIFY(!f.clock->active);
        QVERIFY(f.clock->delays.isEmpty());
        QCOMPARE(f.server.requests("POST", "/channels/c1/socket-ticket").size(), 1);
    }
};

QTEST_GUILESS_MAIN(SocketTest)
#include "tst_socket.moc"
