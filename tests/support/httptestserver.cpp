/*
 * Serves scripted HTTP/1.1 answers to tests. A QTcpServer accepts sockets and readFrom parses
 * requests out of each connection's buffer. dispatch records each request, emits requestReceived,
 * and picks a reply from the matching route's queue, then its handler, else a 501. A Responder
 * shares one State with a finish closure, so only its first reply is used; that reply may be
 * delayed by a timer, and encode turns it into bytes. Each connection serves one request at a
 * time: busy stops parsing until the reply is written, and a queued readFrom then takes any
 * request that arrived meanwhile.
 */
#include "httptestserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <deque>

namespace lumetra::test {

// Linear scan where the first match wins, so a header sent twice yields only its first value.
QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Returns Undefined whenever the parser reports an error; otherwise an array stays an array and
// anything else is taken as an object.
QJsonValue RecordedRequest::json() const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue::Undefined;
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Anything that is not an array goes through toObject, so a non-object value is serialized as an
// empty object "{}".
CannedReply CannedReply::json(int status, const QJsonValue &body)
{
    CannedReply r;
    r.status = status;
    r.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

// No headers are set; encode still adds Content-Length, so the peer gets no Content-Type.
CannedReply CannedReply::text(int status, const QByteArray &body)
{
    CannedReply r;
    r.status = status;
    r.body = body;
    return r;
}

CannedReply CannedReply::noContent()
{
    CannedReply r;
    r.status = 204;
    return r;
}

// For example, error(403, "forbidden") produces the compact body {"code":"forbidden"}, which is
// what the tests compare against.
CannedReply CannedReply::error(int status, const QString &code)
{
    return json(status, QJsonObject{{QStringLiteral("code"), code}});
}

// The status stays 200 but is never written, because deliver checks hangUp first and disconnects
// instead.
CannedReply CannedReply::hangingUp()
{
    CannedReply r;
    r.hangUp = true;
    return r;
}

// Works on a copy, so the reply it was called on keeps its own delay.
CannedReply CannedReply::delayed(int milliseconds) const
{
    CannedReply r = *this;
    r.delayMs = milliseconds;
    return r;
}

// Shared by every copy of a Responder, so a copy kept by a handler and answered later also marks
// the others as answered.
struct Responder::State
{
    bool answered = false;
    std::function<void(const CannedReply &)> finish;
};

// A default-constructed Responder has no state and ignores replies. answered is set before finish
// runs, so a second reply, even one made from inside finish, is dropped.
void Responder::reply(const CannedReply &reply) const
{
    if (!m_state || m_state->answered)
        return;
    m_state->answered = true;
    m_state->finish(reply);
}

void Responder::hangUp() const
{
    reply(CannedReply::hangingUp());
}

bool Responder::answered() const
{
    return m_state && m_state->answered;
}

struct HttpTestServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool fresh = true; // no request read yet: the first one may be a WebSocket upgrade
    bool busy = false; // a request is waiting for its answer
};

// At most one Route exists per method and route pair, because routeFor reuses an existing one.
// Queued replies are consumed front first, and the handler is used only once the queue is empty.
struct HttpTestServer::Route
{
    QByteArray method;
    QString route;
    std::deque<CannedReply> queued;
    Handler handler;
};

namespace {

// Status codes without an entry get a generic phrase; for example 202 is sent as "202 OK" and 418
// as "418 Error".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : "Error";
    }
}

// The first header line named Upgrade decides the answer; its value must contain "websocket" in
// any letter case.
bool isUpgrade(const QByteArray &head)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("upgrade", Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toLower().contains("websocket");
    }
    return false;
}

} // namespace

// Listening on port 0 lets the system pick a free port; a failure to listen shows only through
// isListening().
HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent),
      m_server(new QTcpServer(this)),
      m_webSocketServer(new QWebSocketServer(QStringLiteral("test"), QWebSocketServer::NonSecureMode, this))
{
    // Registering these types lets QSignalSpy and queued connections carry the two signals'
    // arguments.
    qRegisterMetaType<QWebSocket *>();
    qRegisterMetaType<lumetra::test::RecordedRequest>();
    connect(m_server, &QTcpServer::newConnection, this, &HttpTestServer::accept);
    connect(m_webSocketServer, &QWebSocketServer::newConnection, this, [this] {
        // Takes every pending socket. Making each one a child ties it to this server's lifetime,
        // and the destroyed hook keeps webSockets() from holding a deleted pointer.
        while (QWebSocket *socket = m_webSocketServer->nextPendingConnection()) {
            socket->setParent(this);
            m_webSockets.append(socket);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_webSockets.removeAll(socket); });
            emit webSocketConnected(socket);
        }
    });
    m_server->listen(QHostAddress::LocalHost, 0);
}

// Detaches the sockets' signals from this server, so their readyRead and disconnected lambdas
// cannot run against a server that is being destroyed.
HttpTestServer::~HttpTestServer()
{
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection->socket)
            connection->socket->disconnect(this);
    }
}

bool HttpTestServer::isListening() const
{
    return m_server->isListening();
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + m_prefix;
}

void HttpTestServer::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
}

// Finds or creates the route. The Route lives behind a shared_ptr, so the returned reference stays
// valid when m_routes grows.
HttpTestServer::Route &HttpTestServer::routeFor(const QByteArray &method, const QString &route)
{
    for (const auto &r : std::as_const(m_routes)) {
        if (r->method == method && r->route == route)
            return *r;
    }
    auto r = std::make_shared<Route>();
    r->method = method;
    r->route = route;
    m_routes.append(r);
    return *r;
}

void HttpTestServer::enqueue(const QByteArray &method, const QString &route, const CannedReply &reply)
{
    routeFor(method, route).queued.push_back(reply);
}

void HttpTestServer::handle(const QByteArray &method, const QString &route, Handler handler)
{
    routeFor(method, route).handler = std::move(handler);
}

// Replaces any earlier handler of the route; replies queued with enqueue are still served before
// this one.
void HttpTestServer::always(const QByteArray &method, const QString &route, const CannedReply &reply)
{
    handle(method, route, [reply](const RecordedRequest &, Responder answer) { answer.reply(reply); });
}

QList<RecordedRequest> HttpTestServer::requests(const QByteArray &method, const QString &route) const
{
    QList<RecordedRequest> out;
    for (const auto &r : m_requests) {
        if (r.method == method && r.route == route)
            out.append(r);
    }
    return out;
}

QList<QWebSocket *> HttpTestServer::webSockets() const
{
    return m_webSockets;
}

// Clearing m_connections stops later dispatch on those connections, because their lambdas hold
// only weak pointers. WebSockets are aborted at once rather than closed gracefully.
void HttpTestServer::close()
{
    m_server->close();
    for (const auto &connection : std::as_const(m_connections)) {
        // Graceful: answers already written still reach the peer before the close.
        if (connection->socket)
            connection->socket->disconnectFromHost();
    }
    m_connections.clear();
    for (QWebSocket *socket : std::as_const(m_webSockets))
        socket->abort();
}

// m_connections holds the only strong reference to each Connection. Every signal lambda locks a
// weak_ptr, so a connection dropped by close() or by an upgrade is ignored afterwards.
void HttpTestServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, weak = std::weak_ptr(connection)] {
            if (auto c = weak.lock())
                readFrom(c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, weak = std::weak_ptr(connection)] {
            if (auto c = weak.lock())
                m_connections.removeAll(c);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::readFrom(const std::shared_ptr<Connection> &connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    if (connection->fresh) {
        // Peek only: an upgrade is handed over to the WebSocket server with its bytes unread.
        const QByteArray peeked = socket->peek(socket->bytesAvailable());
        // Waits until the whole header block has arrived; fresh stays true, so the next readyRead
        // peeks again from the start.
        const qsizetype end = peeked.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        connection->fresh = false;
        if (isUpgrade(peeked.left(end))) {
            // Cuts this socket's links to the HTTP lambdas before it changes hands, so no further
            // readyRead is parsed as HTTP.
            socket->disconnect(this);
            m_connections.removeAll(connection);
            if (m_refuseWebSockets) {
                // Drains the handshake bytes, then answers with a 403 and closes gracefully.
                socket->readAll();
                socket->write(encode(CannedReply::text(403, "refused")));
                socket->disconnectFromHost();
                return;
            }
            socket->setParent(nullptr);
            m_webSocketServer->handleConnection(socket);
            return;
        }
    }
    connection->buffer += socket->readAll();

    // Parses every complete request already buffered, but stops while one is still waiting for its
    // answer, so replies go out in request order.
    while (!connection->busy) {
        QByteArray &buf = connection->buffer;
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Lines are split on '\n' and then trimmed, which also removes the '\r' of each CRLF.
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        qsizetype contentLength = 0;
        // Starts after the request line; lines with no colon, or with one in first position, are
        // skipped.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // For example, with the headers ending at offset 100 and Content-Length 13, the buffer
        // needs 117 bytes. Until then it returns, and the headers are parsed again on the next
        // read.
        if (buf.size() < end + 4 + contentLength)
            return;
        request.body = buf.mid(end + 4, contentLength);
        buf.remove(0, end + 4 + contentLength);

        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        // For example, "/api/v1/c/1" becomes the route "/c/1", while a path outside the prefix is
        // used whole as its route.
        request.route = request.path.startsWith(m_prefix) ? request.path.mid(m_prefix.size()) : request.path;
        dispatch(connection, std::move(request));
    }
}

// The reply's own headers are written as given. 204 and 304 get neither a Content-Length nor a
// body.
QByteArray HttpTestServer::encode(const CannedReply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (reply.status != 204 && reply.status != 304)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "\r\n";
    if (reply.status != 204 && reply.status != 304)
        out += reply.body;
    return out;
}

void HttpTestServer::dispatch(const std::shared_ptr<Connection> &connection, RecordedRequest request)
{
    // Marked busy before anything else, so a readFrom triggered from a handler cannot start the
    // next request on this connection.
    connection->busy = true;
    m_requests.append(request);

    Responder responder;
    responder.m_state = std::make_shared<Responder::State>();
    // A reply that is delayed or held can outlive the server or the connection; these guards make
    // deliver drop it in that case.
    const QPointer<HttpTestServer> self(this);
    const std::weak_ptr<Connection> weak(connection);
    responder.m_state->finish = [self, weak](const CannedReply &reply) {
        auto deliver = [self, weak, reply] {
            const auto c = weak.lock();
            if (!self || !c || !c->socket)
                return;
            // busy stays set, so nothing more is parsed from a connection that is closing.
            if (reply.hangUp) {
                c->socket->disconnectFromHost();
                return;
            }
            c->socket->write(encode(reply));
            c->busy = false;
            // A request that arrived meanwhile on the same connection goes next.
            QMetaObject::invokeMethod(self, [self, weak] {
                if (auto c = weak.lock(); self && c)
                    self->readFrom(c);
            }, Qt::QueuedConnection);
        };
        // The timer uses the server as its context, so it is cancelled if the server is destroyed
        // first.
        if (reply.delayMs > 0 && self)
            QTimer::singleShot(reply.delayMs, self, deliver);
        else
            deliver();
    };

    emit requestReceived(request);

    const auto routes = m_routes; // a handler may add routes
    for (const auto &route : routes) {
        if (route->method != request.method || route->route != request.route)
            continue;
        // A queued reply takes priority over the handler.
        if (!route->queued.empty()) {
            const CannedReply reply = route->queued.front();
            route->queued.pop_front();
            responder.reply(reply);
            return;
        }
        if (route->handler) {
            const Handler handler = route->handler; // may be replaced while it runs
            handler(request, responder);
            return;
        }
    }
    // Reached when no route matches, or when the matching route has an empty queue and no handler.
    responder.reply(CannedReply::text(501, "no scripted answer"));
}

} // namespace lumetra::test
