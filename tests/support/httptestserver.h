#pragma once

// HttpTestServer: a scriptable HTTP/1.1 server on 127.0.0.1 with real sockets, for tests
// that talk to "the service".
//
//   HttpTestServer server;                       // listens on a free port at once
//   ServiceClient client(server.baseUrl(), store);   // "http://127.0.0.1:<port>/api/v1"
//   server.enqueue("GET", "/me", CannedReply::json(200, QJsonObject{...}));
//   server.enqueue("GET", "/me", CannedReply::error(403, "forbidden"));
//   server.handle("POST", "/auth/refresh", [&](const RecordedRequest &r, Responder answer) {
//       held = answer;                           // answer later: held.reply(...)
//   });
//   ...
//   QCOMPARE(server.requests("GET", "/me").size(), 2);
//   QCOMPARE(server.requests().first().header("Authorization"), "Bearer a1");
//
// Routes are matched on method and path relative to the base prefix ("/api/v1"), without
// the query. For each request the server takes, in this order: the next reply queued for
// its route (enqueue), else the route's handler (handle), else it answers 501 with the
// text "no scripted answer" so a missing script shows up in the test.
//
// Replies may be delayed (CannedReply::delayed) or be a hang-up (the connection is closed
// with no answer). close() stops listening and drops every connection, so that later
// requests cannot connect.
//
// Every request is recorded with method, path (full, as sent), route, query, headers and
// body, and announced with requestReceived().
//
// WebSocket: an upgrade request on any path is accepted; the socket is announced with
// webSocketConnected() and kept in webSockets(). Use QWebSocket's own API on it
// (sendTextMessage, textMessageReceived, close). A handshake is refused with 403 while
// refuseWebSockets(true) is set.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace lumetra::test {

struct RecordedRequest
{
    QByteArray method;
    QString path;  // as sent, e.g. "/api/v1/channels/7/messages"
    QString route; // path without the base prefix, e.g. "/channels/7/messages"
    QString query; // text after "?", without it; empty when none
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;

    // Value of a header (case-insensitive name); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The body parsed as JSON (object or array); undefined when it is not JSON.
    QJsonValue json() const;
};

struct CannedReply
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool hangUp = false; // close the connection without any answer

    static CannedReply json(int status, const QJsonValue &body);
    static CannedReply text(int status, const QByteArray &body);
    static CannedReply noContent();                             // 204
    static CannedReply error(int status, const QString &code);  // {"code": code}
    static CannedReply hangingUp();
    CannedReply delayed(int milliseconds) const;
};

// Answers one request, now or later. Copyable; only the first answer counts; answering
// after the connection is gone does nothing.
class Responder
{
public:
    Responder() = default;
    void reply(const CannedReply &reply) const;
    void hangUp() const;
    bool answered() const;

private:
    friend class HttpTestServer;
    struct State;
    std::shared_ptr<State> m_state;
};

class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const RecordedRequest &, Responder)>;

    // Starts listening on 127.0.0.1 at a free port (check isListening()).
    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the prefix (default "/api/v1").
    QString baseUrl() const;
    void setPrefix(const QString &prefix);

    void enqueue(const QByteArray &method, const QString &route, const CannedReply &reply);
    void handle(const QByteArray &method, const QString &route, Handler handler);
    // The same reply for every request of the route that finds no queued reply.
    void always(const QByteArray &method, const QString &route, const CannedReply &reply);

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray &method, const QString &route) const;
    void clearRequests() { m_requests.clear(); }

    // Stops listening and closes every open connection (HTTP and WebSocket); answers
    // already written are still delivered.
    void close();

    QList<QWebSocket *> webSockets() const;
    void refuseWebSockets(bool refuse) { m_refuseWebSockets = refuse; }

signals:
    void requestReceived(const lumetra::test::RecordedRequest &request);
    void webSocketConnected(QWebSocket *socket);

private:
    struct Connection;
    struct Route;
    void accept();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void dispatch(const std::shared_ptr<Connection> &connection, RecordedRequest request);
    Route &routeFor(const QByteArray &method, const QString &route);
    static QByteArray encode(const CannedReply &reply);

    QTcpServer *m_server;
    QWebSocketServer *m_webSocketServer;
    QString m_prefix = QStringLiteral("/api/v1");
    QList<std::shared_ptr<Connection>> m_connections;
    QList<std::shared_ptr<Route>> m_routes;
    QList<RecordedRequest> m_requests;
    QList<QWebSocket *> m_webSockets;
    bool m_refuseWebSockets = false;
};

} // namespace lumetra::test
