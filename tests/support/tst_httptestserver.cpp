// The scripted test server itself: the features other suites lean on.

#include "httptestserver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace lumetra::test;

namespace {

// The outcome of one fetch. A timeout leaves status 0 with no error, while a hang-up gives status
// 0 with an error set.
struct Reply
{
    int status = 0; // 0: no answer
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Sends any method through sendCustomRequest and waits up to 5 s for it to finish. Content-Type is
// set only when there is a body, which recordsRequests relies on.
Reply fetch(QNetworkAccessManager &network, const QString &url, const QByteArray &method = "GET",
            const QByteArray &body = {})
{
    QNetworkRequest request{QUrl(url)};
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(5000))
        return {};
    // The status attribute is absent when no HTTP answer came, so toInt gives 0.
    Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error()};
    reply->deleteLater();
    return out;
}

} // namespace

class HttpTestServerTest : public QObject
{
    Q_OBJECT
private slots:
    void queuedRepliesThenHandlerThenUnscripted();
    void recordsRequests();
    void delayedAndHeldReplies();
    void hangUpAndClose();
    void webSocketOnTheSamePort();
    void refusedWebSocket();
};

// Checks the order of answers: the two queued replies in turn, then the handler, then 501 for an
// unknown route and for another method on the same route.
void HttpTestServerTest::queuedRepliesThenHandlerThenUnscripted()
{
    HttpTestServer server;
    QVERIFY(server.isListening());
    QNetworkAccessManager network;
    server.enqueue("GET", "/x", CannedReply::text(201, "first"));
    server.enqueue("GET", "/x", CannedReply::error(403, "forbidden"));
    server.handle("GET", "/x", [](const RecordedRequest &r, Responder answer) {
        answer.reply(CannedReply::text(200, "handler " + r.query.toUtf8()));
    });
    const QString url = server.baseUrl() + "/x";
    QCOMPARE(fetch(network, url).body, QByteArray("first"));
    const Reply second = fetch(network, url);
    QCOMPARE(second.status, 403);
    QCOMPARE(second.body, QByteArray(R"({"code":"forbidden"})"));
    // The query is not part of the route, so "/x?a=1" still matches "/x" and the handler sees
    // "a=1".
    QCOMPARE(fetch(network, url + "?a=1").body, QByteArray("handler a=1"));
    QCOMPARE(fetch(network, server.baseUrl() + "/nothing").status, 501);
    QCOMPARE(fetch(network, url, "POST").status, 501); // the method is part of the route
}

// Checks that the recorded path keeps the prefix, that the query stays raw with '+' undecoded, and
// that the header lookup ignores letter case.
void HttpTestServerTest::recordsRequests()
{
    HttpTestServer server;
    QNetworkAccessManager network;
    server.always("PATCH", "/c/1", CannedReply::noContent());
    QSignalSpy received(&server, &HttpTestServer::requestReceived);
    QCOMPARE(fetch(network, server.baseUrl() + "/c/1?q=a+b", "PATCH", R"({"name":"x"})").status, 204);
    QCOMPARE(received.size(), 1);
    const auto requests = server.requests("PATCH", "/c/1");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].path, QString("/api/v1/c/1"));
    QCOMPARE(requests[0].query, QString("q=a+b"));
    QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
    QCOMPARE(requests[0].json(), QJsonValue(QJsonObject{{"name", "x"}}));
}

void HttpTestServerTest::delayedAndHeldReplies()
{
    HttpTestServer server;
    QNetworkAccessManager network;
    server.enqueue("GET", "/slow", CannedReply::text(200, "late").delayed(200));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(fetch(network, server.baseUrl() + "/slow").body, QByteArray("late"));
    // A 10 ms margin below the 200 ms delay allows for the timer's granularity.
    QVERIFY(clock.elapsed() >= 190);

    Responder held;
    // The handler only stores its Responder, so no reply is written until the test calls
    // held.reply.
    server.handle("GET", "/held", [&](const RecordedRequest &, Responder answer) { held = answer; });
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(server.baseUrl() + "/held")));
    QTRY_COMPARE(server.requests("GET", "/held").size(), 1);
    // Gives the server time to answer; the request must still be open while its Responder is held.
    QTest::qWait(50);
    QVERIFY(!reply->isFinished());
    held.reply(CannedReply::text(200, "now"));
    held.reply(CannedReply::text(500, "ignored")); // only the first answer counts
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->readAll(), QByteArray("now"));
    delete reply;
}

// A hang-up yields no status but an error. After close() the port stops listening, so a new
// connection is refused.
void HttpTestServerTest::hangUpAndClose()
{
    HttpTestServer server;
    QNetworkAccessManager network;
    server.always("GET", "/gone", CannedReply::hangingUp());
    const Reply hungUp = fetch(network, server.baseUrl() + "/gone");
    QCOMPARE(hungUp.status, 0);
    QVERIFY(hungUp.error != QNetworkReply::NoError);

    server.close();
    const Reply refused = fetch(network, server.baseUrl() + "/gone");
    QCOMPARE(refused.error, QNetworkReply::ConnectionRefusedError);
}

void HttpTestServerTest::webSocketOnTheSamePort()
{
    HttpTestServer server;
    QSignalSpy connected(&server, &HttpTestServer::webSocketConnected);
    QWebSocket client;
    QSignalSpy clientConnected(&client, &QWebSocket::connected);
    QSignalSpy clientReceived(&client, &QWebSocket::textMessageReceived);
    client.open(QUrl(QString(server.baseUrl()).replace("http://", "ws://") + "/chat/ws"));
    QVERIFY(clientConnected.wait(5000));
    QTRY_COMPARE(connected.size(), 1);
    QWebSocket *peer = server.webSockets().value(0);
    QVERIFY(peer);
    // The upgrade bypasses routing, so the socket's path still carries the base prefix.
    QCOMPARE(peer->requestUrl().path(), QString("/api/v1/chat/ws"));

    QSignalSpy peerReceived(peer, &QWebSocket::textMessageReceived);
    client.sendTextMessage("ticket-1");
    QVERIFY(peerReceived.wait(5000));
    QCOMPARE(peerReceived.first().first().toString(), QString("ticket-1"));
    peer->sendTextMessage(R"({"type":"chat.changed"})");
    QVERIFY(clientReceived.wait(5000));
    QCOMPARE(clientReceived.first().first().toString(), QString(R"({"type":"chat.changed"})"));

    // Plain HTTP keeps working beside the socket.
    QNetworkAccessManager network;
    server.always("GET", "/me", CannedReply::text(200, "me"));
    // This runs on a new connection, which is parsed as plain HTTP beside the open WebSocket.
    QCOMPARE(fetch(network, server.baseUrl() + "/me").body, QByteArray("me"));

    QSignalSpy disconnected(&client, &QWebSocket::disconnected);
    // close() aborts the server side of the socket, so the client sees a disconnect.
    server.close();
    QVERIFY(disconnected.wait(5000));
}

void HttpTestServerTest::refusedWebSocket()
{
    HttpTestServer server;
    server.refuseWebSockets(true);
    QWebSocket client;
    QSignalSpy errors(&client, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    QSignalSpy disconnected(&client, &QWebSocket::disconnected);
    client.open(QUrl(QString(server.baseUrl()).replace("http://", "ws://") + "/chat/ws"));
    // Either signal counts as the refusal; the refused socket never appears in webSockets().
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() || !disconnected.isEmpty(), 5000);
    QVERIFY(server.webSockets().isEmpty());
}

// Runs without a GUI application, since sockets and network replies need only the event loop.
QTEST_GUILESS_MAIN(HttpTestServerTest)
#include "tst_httptestserver.moc"
