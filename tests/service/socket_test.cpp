// The channel socket: tickets, the first-frame handshake, which sockets hear
// about which channel, presence counts, coalesced change frames; and many
// clients sending to one channel at once.
#include "servicekit.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <QWebSocket>

using namespace lumetra::testkit;

namespace {

// One channel socket as a client would hold it.
struct Listener
{
    QWebSocket ws;
    // Text frames in arrival order; count() and lastPresence() parse them when called.
    QStringList frames;
    // Set on disconnect; tests wait on it to see the service close the socket.
    bool closed = false;

    // Opens at once, but the first frame is sent only once the connection is up. A null first
    // sends nothing and leaves a connected socket without a ticket.
    Listener(const QString &url, const QByteArray &first, bool binary = false)
    {
        QObject::connect(&ws, &QWebSocket::textMessageReceived, &ws, [this](const QString &t) { frames << t; });
        QObject::connect(&ws, &QWebSocket::disconnected, &ws, [this] { closed = true; });
        QObject::connect(&ws, &QWebSocket::connected, &ws, [this, first, binary] {
            if (binary)
                ws.sendBinaryMessage(first);
            else if (!first.isNull())
                ws.sendTextMessage(QString::fromUtf8(first));
        });
        ws.open(QUrl(url));
    }
    // Frames that are not JSON objects match no type.
    int count(const QString &type) const
    {
        int n = 0;
        for (const QString &f : frames)
            if (QJsonDocument::fromJson(f.toUtf8()).object().value("type").toString() == type)
                ++n;
        return n;
    }
    // Scans newest first, so the result is the latest presence count. It is -1 when no presence
    // frame has arrived or the frame lacks a count.
    int lastPresence() const
    {
        for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
            const QJsonObject o = QJsonDocument::fromJson(it->toUtf8()).object();
            if (o.value("type").toString() == "chat.presence")
                return o.value("count").toInt(-1);
        }
        return -1;
    }
};

} // namespace

// Each test gets its own service in init(). uma owns a community, vic is a member and out is not;
// the community has two text channels, a and b.
class SocketTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceProcess> svc;
    std::unique_ptr<Client> c;
    User u, v, outsider;
    QString community, channelA, channelB;

    // Empty when the service refuses to issue a ticket.
    QByteArray ticket(const User &who, const QString &channel)
    {
        return c->call("POST", "/channels/" + channel + "/socket-ticket", QJsonValue::Undefined, who.token)
            .obj().value("ticket").toString().toUtf8();
    }

private slots:
    void init()
    {
        svc = std::make_unique<ServiceProcess>();
        QVERIFY2(svc->start(), qPrintable(svc->output()));
        c = std::make_unique<Client>(svc->api());
        u = registerUser(*c, "uma");
        v = registerUser(*c, "vic");
        outsider = registerUser(*c, "out");
        community = createCommunity(*c, u);
        addMember(*c, u, community, v);
        channelA = createChannel(*c, u, community, "text", QJsonValue::Null, "a");
        channelB = createChannel(*c, u, community, "text", QJsonValue::Null, "b");
    }
    // Dropping svc stops the service, and its temporary database directory goes with it.
    void cleanup() { svc.reset(); c.reset(); }

    void ticketRules()
    {
        const QString voice = createChannel(*c, u, community, "voice");
        // A non-member gets not_found, not forbidden, for a channel it cannot see.
        QCOMPARE(c->call("POST", "/channels/" + channelA + "/socket-ticket", QJsonValue::Undefined, outsider.token).code(), QString("not_found"));
        // A voice channel gives 404; tickets are issued for text channels only here.
        QCOMPARE(c->call("POST", "/channels/" + voice + "/socket-ticket", QJsonValue::Undefined, u.token).status, 404);
        QCOMPARE(c->call("POST", "/channels/" + channelA + "/socket-ticket").status, 401);
        const QByteArray t1 = ticket(u, channelA);
        const QByteArray t2 = ticket(u, channelA);
        // Two tickets for the same user and channel must differ.
        QVERIFY(t1.size() >= 43 && t1 != t2);
    }

    void ticketIsSingleUse()
    {
        const QByteArray t = ticket(u, channelA);
        // A presence count of 1 shows the ticket was accepted.
        Listener first(svc->ws(), t);
        QVERIFY(waitFor([&] { return first.lastPresence() == 1; }));
        // Reusing the ticket closes the new socket before any frame and leaves the first open.
        Listener second(svc->ws(), t);
        QVERIFY(waitFor([&] { return second.closed; }));
        QVERIFY(second.frames.isEmpty());
        QVERIFY(!first.closed);
    }

    // Rows starting with "$ticket" get a freshly issued ticket in place of that text. The binary
    // row thus sends a valid ticket, only as a binary frame.
    void badFirstFrame_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("binary");
        QTest::newRow("made-up ticket") << QByteArray("not-a-ticket") << false;
        QTest::newRow("empty text") << QByteArray("") << false;
        QTest::newRow("JSON instead of the ticket") << QByteArray("{\"ticket\":\"x\"}") << false;
        QTest::newRow("binary frame") << QByteArray("$ticket") << true;
        QTest::newRow("ticket with a space") << QByteArray("$ticket ") << false;
        // 64 KiB of 'a', far longer than any ticket.
        QTest::newRow("oversized frame") << QByteArray(64 * 1024, 'a') << false;
    }
    void badFirstFrame()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, binary);
        const QByteArray good = ticket(u, channelA);
        if (frame.startsWith('$'))
            frame.replace("$ticket", good);
        Listener l(svc->ws(), frame, binary);
        QVERIFY(waitFor([&] { return l.closed; }));
        QVERIFY(l.frames.isEmpty());
        // The good ticket was not used up by a refused frame unless it was the frame.
        if (!frame.startsWith(good)) {
            // Skipped for the binary row (frame equals good) and the space row (good plus a
            // space).
            Listener ok(svc->ws(), good);
            QVERIFY(waitFor([&] { return ok.lastPresence() == 1; }));
        }
    }

    void fanOutToTheRightChannel()
    {
        Listener ua(svc->ws(), ticket(u, channelA));
        QVERIFY(waitFor([&] { return ua.lastPresence() == 1; }));
        Listener va(svc->ws(), ticket(v, channelA));
        // Presence counts the distinct users on channel A.
        QVERIFY(waitFor([&] { return ua.lastPresence() == 2 && va.lastPresence() == 2; }));
        // A second socket of the same user is not a second reader.
        Listener va2(svc->ws(), ticket(v, channelA));
        // So va2 hears 2, not 3.
        QVERIFY(waitFor([&] { return va2.lastPresence() == 2; }));
        Listener vb(svc->ws(), ticket(v, channelB));
        // vb is alone on channel B.
        QVERIFY(waitFor([&] { return vb.lastPresence() == 1; }));

        sendMessage(*c, u, channelA, "to A");
        QVERIFY(waitFor([&] { return ua.count("chat.changed") == 1 && va.count("chat.changed") == 1 && va2.count("chat.changed") == 1; }));
        // Gives any stray frame time to reach B before checking there is none, and checks A got
        // exactly one.
        QTest::qWait(150);
        QCOMPARE(vb.count("chat.changed"), 0);
        QCOMPARE(ua.count("chat.changed"), 1);

        // Every kind of change to B's messages reaches B only.
        const QString m = sendMessage(*c, v, channelB, "to B");
        QVERIFY(waitFor([&] { return vb.count("chat.changed") == 1; }));
        // The pauses keep the changes apart, so each change is expected to add exactly one frame
        // on B.
        QTest::qWait(80);
        QCOMPARE(c->call("PATCH", "/channels/" + channelB + "/messages/" + m, QJsonObject{{"body", "edited"}}, v.token).status, 204);
        QVERIFY(waitFor([&] { return vb.count("chat.changed") == 2; }));
        QTest::qWait(80);
        // A reaction by uma on vic's message is another change to B's messages.
        QCOMPARE(c->call("POST", "/channels/" + channelB + "/messages/" + m + "/reaction", QJsonObject{{"emoji", "🎉"}, {"enabled", true}}, u.token).status, 204);
        QVERIFY(waitFor([&] { return vb.count("chat.changed") == 3; }));
        QTest::qWait(80);
        QCOMPARE(c->call("DELETE", "/channels/" + channelB + "/messages/" + m, QJsonValue::Undefined, v.token).status, 204);
        QVERIFY(waitFor([&] { return vb.count("chat.changed") == 4; }));
        QTest::qWait(100);
        // A's sockets still hold only the frame from the first message.
        QCOMPARE(ua.count("chat.changed"), 1);
        QCOMPARE(va.count("chat.changed"), 1);

        // Leaving lowers the count for those who stay.
        va.ws.close();
        va2.ws.close();
        // With both of vic's sockets closed, only uma is left on A.
        QVERIFY(waitFor([&] { return ua.lastPresence() == 1; }));
    }

    void burstIsCoalesced()
    {
        Listener l(svc->ws(), ticket(u, channelA));
        QVERIFY(waitFor([&] { return l.lastPresence() == 1; }));
        QElapsedTimer t;
        t.start();
        const int burst = 30;
        for (int i = 0; i < burst; ++i)
            sendMessage(*c, u, channelA, QString::number(i));
        // The time spent sending sets how many frames are allowed.
        const qint64 spent = t.elapsed();
        // Leaves room for the trailing frame to arrive.
        QTest::qWait(300);
        const int frames = l.count("chat.changed");
        // Example: if the 30 sends took 600 ms, at most 600 / 50 + 2 = 14 frames may arrive.
        QVERIFY(frames >= 1);
        // At most one frame per 50 ms, plus the first and a trailing one.
        QVERIFY2(frames <= spent / 50 + 2, qPrintable(QString("%1 frames in %2 ms").arg(frames).arg(spent)));
        QTest::qWait(200);
        QCOMPARE(l.count("chat.changed"), frames); // nothing trickles in afterwards
    }

    void lostAccessClosesSockets()
    {
        Listener vl(svc->ws(), ticket(v, channelA));
        Listener ul(svc->ws(), ticket(u, channelA));
        QVERIFY(waitFor([&] { return ul.lastPresence() == 2; }));
        // Issued while vic is still a member, and used only after the removal.
        const QByteArray unused = ticket(v, channelA);
        // uma kicks vic from the community.
        QCOMPARE(c->call("DELETE", "/communities/" + community + "/members/" + v.id, QJsonValue::Undefined, u.token).status, 204);
        QVERIFY(waitFor([&] { return vl.closed; }));
        QVERIFY(waitFor([&] { return ul.lastPresence() == 1; }));
        QVERIFY(!ul.closed);
        Listener late(svc->ws(), unused); // a ticket from before the removal is void
        QVERIFY(waitFor([&] { return late.closed; }));
        QVERIFY(late.frames.isEmpty());
        // Deleting the channel closes what is left.
        QCOMPARE(c->call("DELETE", "/communities/" + community + "/channels/" + channelA, QJsonValue::Undefined, u.token).status, 204);
        QVERIFY(waitFor([&] { return ul.closed; }));
    }

    void silentPeerIsDropped()
    {
        // Pings every two seconds; a peer that never answers goes, one that does stays.
        svc = std::make_unique<ServiceProcess>(QStringList{"--no-rate-limit", "--idle-timeout", "2"});
        // Replacing svc stopped the service from init(), so the user, community and channel are
        // made again on the new one.
        QVERIFY(svc->start());
        c = std::make_unique<Client>(svc->api());
        u = registerUser(*c, "uma");
        community = createCommunity(*c, u);
        channelA = createChannel(*c, u, community);
        Listener polite(svc->ws(), ticket(u, channelA));

        // A hand-made WebSocket client that reads but never answers a ping.
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, svc->port());
        QVERIFY(raw.waitForConnected(3000));
        // A fixed handshake key; only the 101 status line is checked, not the accept header.
        raw.write("GET /api/v1/chat/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray got;
        // Reads until the end of the response headers.
        QVERIFY(waitFor([&] { got += raw.readAll(); return got.contains("\r\n\r\n"); }));
        QVERIFY2(got.startsWith("HTTP/1.1 101"), got.constData());
        const QByteArray t = ticket(u, channelA);
        QByteArray frame;
        // 0x81 marks a final text frame. The second byte sets the mask bit and a 7-bit length,
        // which holds only for tickets under 126 bytes.
        frame.append(char(0x81)).append(char(0x80 | t.size()));
        // Client frames must be masked, so each payload byte is XORed with mask[i % 4].
        const char mask[4] = {1, 2, 3, 4};
        frame.append(mask, 4);
        for (int i = 0; i < t.size(); ++i)
            frame.append(char(t[i] ^ mask[i % 4]));
        raw.write(frame);
        // The presence frame shows the service accepted the hand-sent ticket.
        QVERIFY(waitFor([&] { got += raw.readAll(); return got.contains("chat.presence"); }));
        // raw and polite join in either order, so polite may last have heard 1 or 2.
        QVERIFY(waitFor([&] { return polite.lastPresence() == 1 || polite.lastPresence() == 2; }));
        // readAll() only drains what arrives, pings included; no pong is ever sent. The service
        // must close raw within 10 s.
        QVERIFY(waitFor([&] { raw.readAll(); return raw.state() == QAbstractSocket::UnconnectedState; }, 10000));
        QVERIFY(!polite.closed);
        QCOMPARE(polite.lastPresence(), 1);
    }

    void stopsCleanlyWithSocketsOpen()
    {
        Listener a(svc->ws(), ticket(u, channelA));
        Listener b(svc->ws(), ticket(v, channelA));
        // Never sends a first frame, so it sits connected with no ticket.
        Listener waiting(svc->ws(), QByteArray()); // connected, no ticket yet
        QVERIFY(waitFor([&] { return a.lastPresence() == 2 && b.lastPresence() == 2; }));
        QVERIFY(waitFor([&] { return waiting.ws.state() == QAbstractSocket::ConnectedState; }));
        sendMessage(*c, u, channelA, "last words");
        // True only if the service exits by itself with status 0 while three sockets are open and
        // a message has just gone out.
        QVERIFY(svc->stopCleanly());
        QVERIFY(waitFor([&] { return a.closed && b.closed && waiting.closed; }));
    }

    void concurrentSendersLoseNothing()
    {
        // Eight clients, each with its own connections, send at once; a quarter of
        // the sends are repeated (same client_message_id) as a client retrying.
        constexpr int kClients = 8, kEach = 30;
        // One QNetworkAccessManager per sender keeps each sender on its own connections.
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        std::vector<User> senders;
        for (int i = 0; i < kClients; ++i) {
            const User s = registerUser(*c, QStringLiteral("sender%1").arg(i));
            addMember(*c, u, community, s);
            senders.push_back(s);
            nams.push_back(std::make_unique<QNetworkAccessManager>());
        }
        Listener l(svc->ws(), ticket(u, channelA));
        QVERIFY(waitFor([&] { return l.lastPresence() == 1; }));
        QHash<QString, QString> ackedByClientId; // client_message_id -> message id
        QSet<QString> conflicting;
        // The reply handlers update these locals by reference while waitFor spins the event loop
        // below.
        int pending = 0, failures = 0;
        const QUrl url(svc->api() + "/channels/" + channelA + "/messages");
        for (int k = 0; k < kEach; ++k) {
            for (int i = 0; i < kClients; ++i) {
                // One client_message_id per logical send, shared by its repeat.
                const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
                // Every fourth round (k = 0, 4, …, 28) posts twice: 8 rounds × 8 clients = 64
                // repeats, so 304 requests for 240 messages.
                const int copies = (k % 4 == 0) ? 2 : 1;
                for (int copy = 0; copy < copies; ++copy) {
                    QNetworkRequest req(url);
                    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
                    req.setRawHeader("Authorization", "Bearer " + senders[i].token.toLatin1());
                    const QByteArray body = QJsonDocument(QJsonObject{{"body", QStringLiteral("%1/%2").arg(i).arg(k)},
                                                                      {"reply_to", QJsonValue::Null},
                                                                      {"client_message_id", cid}}).toJson();
                    QNetworkReply *reply = nams[i]->post(req, body);
                    ++pending;
                    connect(reply, &QNetworkReply::finished, this, [&, reply, cid] {
                        --pending;
                        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                        const QString id = QJsonDocument::fromJson(reply->readAll()).object().value("id").toString();
                        // A non-2xx status or a reply without an id counts as a failure.
                        if (status / 100 != 2 || id.isEmpty()) {
                            ++failures;
                        } else {
                            // A repeat acknowledged with a different id means the retry created a
                            // second message.
                            if (ackedByClientId.contains(cid) && ackedByClientId.value(cid) != id)
                                conflicting.insert(cid);
                            ackedByClientId.insert(cid, id);
                        }
                        reply->deleteLater();
                    });
                }
            }
        }
        QVERIFY(waitFor([&] { return pending == 0; }, 30000));
        QCOMPARE(failures, 0);
        QVERIFY2(conflicting.isEmpty(), "a repeated send made a second message");
        // 8 × 30 = 240 distinct client ids, each acknowledged.
        QCOMPARE(ackedByClientId.size(), kClients * kEach);

        QStringList stored;
        QString before;
        // Walks the pages by next_before until it comes back empty.
        do {
            const Reply r = c->call("GET", "/channels/" + channelA + "/messages" + (before.isEmpty() ? QString() : "?before=" + before),
                                    QJsonValue::Undefined, u.token);
            for (const QJsonValue &m : r.obj().value("messages").toArray())
                stored << m.toObject().value("id").toString();
            before = r.obj().value("next_before").toString();
        } while (!before.isEmpty());
        QCOMPARE(stored.size(), kClients * kEach);
        // No message id appears twice across pages.
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()).size(), stored.size());
        for (const QString &id : std::as_const(ackedByClientId))
            QVERIFY(stored.contains(id));
        // Pages run newest first: ids strictly fall.
        for (int i = 1; i < stored.size(); ++i)
            QVERIFY(stored[i].toULongLong() < stored[i - 1].toULongLong());
        // The 304 sends may be merged into few frames, so only at least one is required.
        QVERIFY(l.count("chat.changed") >= 1);
    }
};

QTEST_GUILESS_MAIN(SocketTest)
#include "socket_test.moc"
