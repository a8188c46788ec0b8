/*
 * A small HTTP/1.1 layer on Qt's QAbstractHttpServer. GatedTcpServer wraps each accepted socket in
 * a ConnectionGate, which checks the raw bytes before Qt's parser reads them. HttpServer copies
 * each parsed request into an HttpRequest and leaves WebSocket upgrades on its path to the
 * WebSocket layer. Other requests go to the Router, which runs the first matching handler.
 * Handlers answer through a Responder, whose shared state writes only the first answer, and only
 * to a socket still connected.
 */
#include "http.h"

#include <QFile>
#include <QJsonArray>
#include <QHttpServerRequest>
#include <QJsonObject>
#include <QUrl>

namespace lumetra::service {

// Unknown codes get the generic phrase "Status", so the status line stays well-formed.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

Responder::Responder(QTcpSocket *socket, bool closeAfter)
    : d(std::make_shared<State>())
{
    d->socket = socket;
    d->closeAfter = closeAfter;
}

// A default-constructed Responder has no state and counts as answered.
bool Responder::answered() const { return !d || d->done; }

// Marks the exchange done even when the socket has gone, so no later answer is tried; QPointer is
// null once the socket is deleted.
bool Responder::begin() const
{
    if (!d || d->done)
        return false;
    d->done = true;
    return !d->socket.isNull() && d->socket->state() == QAbstractSocket::ConnectedState;
}

void Responder::raw(int status, const QByteArray &contentType, const QByteArray &body,
                    const QList<QPair<QByteArray, QByteArray>> &extraHeaders) const
{
    if (!begin())
        return;
    QByteArray out;
    out.reserve(body.size() + 200);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // A 204 carries neither body nor Content-Type/Content-Length.
    if (status != 204) {
        if (!contentType.isEmpty())
            out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    out += "Cache-Control: no-store\r\n";
    for (const auto &h : extraHeaders)
        out += h.first + ": " + h.second + "\r\n";
    if (d->closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (status != 204)
        out += body;
    // The whole answer goes out in one write, which suits the LowDelay option set on each socket.
    d->socket->write(out);
    if (d->closeAfter)
        d->socket->disconnectFromHost();
}

void Responder::json(int status, const QJsonValue &body) const
{
    QByteArray text;
    // QJsonDocument holds only an array or an object, so the body is serialized as one of the two.
    if (body.isArray())
        text = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else
        text = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    raw(status, "application/json", text);
}

void Responder::noContent() const { raw(204, {}, {}); }

void Responder::error(int status, const char *code) const
{
    QJsonObject o{{QStringLiteral("code"), QString::fromLatin1(code)}};
    QList<QPair<QByteArray, QByteArray>> extra;
    // Only 429 answers tell the client to wait, here 60 seconds.
    if (status == 429)
        extra.append(qMakePair(QByteArray("Retry-After"), QByteArray("60")));
    raw(status, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact), extra);
}

void Responder::file(const QString &path, const QByteArray &contentType) const
{
    // The file is shared with the pump lambda, so it stays open until the last chunk is queued; an
    // open failure is answered with 404 before begin(), so error() can still answer.
    auto f = std::make_shared<QFile>(path);
    if (!f->open(QIODevice::ReadOnly)) {
        error(404, "not_found");
        return;
    }
    if (!begin())
        return;
    QTcpSocket *s = d->socket;
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: "
        + QByteArray::number(f->size()) + "\r\nCache-Control: no-store\r\n";
    if (d->closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    s->write(head);
    const bool closeAfter = d->closeAfter;
    // Keep at most a few chunks queued; refill as the socket drains.
    auto conn = std::make_shared<QMetaObject::Connection>();
    auto pump = [s, f, conn, closeAfter]() {
        // Reads 256 KiB at a time while fewer than 512 KiB are queued: starting from a small
        // header, two chunks are queued, then the loop stops until bytesWritten calls it again.
        while (s->bytesToWrite() < 512 * 1024 && !f->atEnd()) {
            const QByteArray chunk = f->read(256 * 1024);
            // A failed or empty read ends this round; the atEnd check below decides whether
            // streaming is over.
            if (chunk.isEmpty())
                break;
            s->write(chunk);
        }
        // Once the whole file is queued the pump is detached; disconnectFromHost still sends the
        // queued bytes before closing.
        if (f->atEnd()) {
            QObject::disconnect(*conn);
            if (closeAfter)
                s->disconnectFromHost();
        }
    };
    *conn = QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
    // The first call fills the queue; later calls come from bytesWritten, with the socket as
    // context, so the connection ends with the socket.
    pump();
}

void Router::add(const QByteArray &method, const QString &pattern, Handler handler)
{
    // escape turns "{}" into "\{\}", which becomes a one-segment group: "/channels/{}/messages"
    // matches "/channels/abc/messages" with params ["abc"].
    QString re = QRegularExpression::escape(pattern);
    re.replace(QStringLiteral("\\{\\}"), QStringLiteral("([^/]+)"));
    m_routes.push_back({method, QRegularExpression(QLatin1Char('^') + re + QLatin1Char('$')),
                        std::move(handler)});
}

bool Router::dispatch(HttpRequest &request, const Responder &responder) const
{
    // Routes are tried in the order they were added, and the first method-and-path match wins.
    for (const Route &r : m_routes) {
        if (r.method != request.method)
            continue;
        const auto m = r.re.match(request.path);
        if (!m.hasMatch())
            continue;
        // Cleared so that captures from an earlier match do not remain.
        request.params.clear();
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            request.params.append(m.captured(i));
        r.handler(request, responder);
        return true;
    }
    return false;
}

// --- connection gate ---------------------------------------------------------

ConnectionGate::ConnectionGate(QTcpSocket *socket, qint64 maxHeader, qint64 maxBody, int idleMs,
                               int headerMs)
    : QObject(socket), m_socket(socket), m_maxHeader(maxHeader), m_maxBody(maxBody),
      m_idleMs(idleMs), m_headerMs(headerMs)
{
    // One single-shot timer serves as the header deadline, the body deadline and the idle timeout,
    // depending on the phase; it never closes a Passive connection.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::Passive)
            m_socket->abort();
    });
    // Connected before the HTTP layer connects its own slot, so this runs first
    // and sees the bytes before they are parsed.
    connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGate::onReadyRead);
    // While no new header has begun, written answer bytes restart the idle wait.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_phase == Phase::Headers && m_head.isEmpty())
            armIdle();
    });
    // The first header block must arrive within headerMs.
    m_timer.start(m_headerMs);
}

void ConnectionGate::armIdle()
{
    m_timer.start(m_idleMs);
}

void ConnectionGate::reject(int status, const char *code)
{
    m_phase = Phase::Rejected;
    m_timer.stop();
    // Later reads are drained as well, in onReadyRead's Rejected branch.
    m_socket->readAll(); // nothing of this request reaches the HTTP layer
    QByteArray body = "{\"code\":\"" + QByteArray(code) + "\"}";
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
                    + "\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    m_socket->disconnectFromHost();
    // Aborts after 2 seconds if the graceful close has not finished.
    QTimer::singleShot(2000, m_socket, [s = m_socket] { s->abort(); });
}

void ConnectionGate::onReadyRead()
{
    if (m_phase == Phase::Passive)
        return;
    if (m_phase == Phase::Rejected) {
        m_socket->readAll();
        return;
    }
    // peek leaves the bytes in the socket for the HTTP layer, whose slot runs after this one.
    const QByteArray data = m_socket->peek(m_socket->bytesAvailable());
    qsizetype i = 0;
    while (i < data.size()) {
        // Body bytes are only counted, never kept; when the count reaches zero, the next byte
        // starts a new header.
        if (m_phase == Phase::Body) {
            const qint64 take = std::min<qint64>(m_bodyLeft, data.size() - i);
            m_bodyLeft -= take;
            i += take;
            if (m_bodyLeft == 0) {
                m_phase = Phase::Headers;
                armIdle();
            }
            continue;
        }
        if (m_phase != Phase::Headers)
            return;
        // A new header block starts its own deadline.
        if (m_head.isEmpty())
            m_timer.start(m_headerMs);
        // Header phase: collect until the blank line.
        const qsizetype before = m_head.size();
        // `before` is how much of m_head came from earlier reads: if before is 10 and the blank
        // line ends at m_head index 40 (end 36), i moves 30 bytes into this chunk.
        m_head.append(data.constData() + i, data.size() - i);
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            // The header limit applies before the blank line arrives too, so an endless header is
            // cut off.
            if (m_head.size() > m_maxHeader)
                return reject(413, "invalid_input");
            return;
        }
        if (end + 4 > m_maxHeader)
            return reject(413, "invalid_input");
        const QByteArray head = m_head.left(end);
        i += end + 4 - before;
        m_head.clear();
        qint64 length = 0;
        bool upgrade = false;
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype l = 1; l < lines.size(); ++l) {
            const QByteArray line = lines[l].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || length < 0)
                    return reject(400, "invalid_input");
            } else if (name == "transfer-encoding") {
                // Any Transfer-Encoding is refused with 411, so each body length is known from
                // Content-Length.
                return reject(411, "invalid_input");
            } else if (name == "upgrade" && value.toLower().contains("websocket")) {
                upgrade = true;
            }
        }
        // Checked before any body byte is passed on, so an oversized body is never read.
        if (length > m_maxBody)
            return reject(413, "invalid_input");
        // An upgraded connection stays Passive for good, so the timer no longer applies.
        if (upgrade) {
            m_phase = Phase::Passive;
            m_timer.stop();
            return;
        }
        // With no body, no timer runs until written answer bytes arm the idle wait.
        m_timer.stop(); // the answer may take a moment; idle counts from the answer
        // The loop goes on with the rest of the chunk, which may be this body or a pipelined
        // request.
        if (length > 0) {
            m_bodyLeft = length;
            m_phase = Phase::Body;
            m_timer.start(m_headerMs); // the body must follow promptly
        }
    }
}

GatedTcpServer::GatedTcpServer(qint64 maxHeader, qint64 maxBody, int idleMs, int headerMs,
                               QObject *parent)
    : QTcpServer(parent), m_maxHeader(maxHeader), m_maxBody(maxBody), m_idleMs(idleMs),
      m_headerMs(headerMs)
{
}

void GatedTcpServer::incomingConnection(qintptr descriptor)
{
    // The socket belongs to the server and the gate to the socket; the gate is created before
    // addPendingConnection, so its readyRead slot is connected first.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); // answers are one write each
    new ConnectionGate(socket, m_maxHeader, m_maxBody, m_idleMs, m_headerMs);
    addPendingConnection(socket);
}

// --- server ------------------------------------------------------------------

HttpServer::HttpServer(const Router *router, QString webSocketPath, QObject *parent)
    : QAbstractHttpServer(parent), m_router(router), m_wsPath(std::move(webSocketPath))
{
}

// '+' is replaced before percent-decoding, so "%2B" stays a plus; "a=1&a=2&b" gives a "1" and b
// "".
static QHash<QString, QString> parseQuery(const QByteArray &raw)
{
    QHash<QString, QString> out;
    for (const QByteArray &pair : raw.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray k = eq < 0 ? pair : pair.left(eq);
        QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        k.replace('+', ' ');
        v.replace('+', ' ');
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(k));
        if (!out.contains(key))
            out.insert(key, QString::fromUtf8(QByteArray::fromPercentEncoding(v)));
    }
    return out;
}

// Any other method becomes "OTHER", which no route matches, so the answer is 404.
static const char *methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    default: return "OTHER";
    }
}

bool HttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    HttpRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.query = parseQuery(request.url().query(QUrl::FullyEncoded).toUtf8());
    for (const auto &h : request.headers())
        r.headers.insert(h.first.toLower(), h.second);
    r.body = request.body();
    r.remote = request.remoteAddress();

    const bool upgrade = r.header("upgrade").toLower().contains("websocket");
    if (upgrade)
        return r.path == m_wsPath && r.method == "GET"; // the WebSocket layer takes it over

    // Only when the client asks for Connection: close is the socket closed after the answer.
    const bool closeAfter = r.header("connection").toLower().contains("close");
    Responder responder(socket, closeAfter);
    if (!m_router->dispatch(r, responder))
        responder.error(404, "not_found");
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Answers 404 and always closes the connection.
    Responder(socket, true).error(404, "not_found");
}

QJsonValue parseJsonBody(const QByteArray &body, bool *ok)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    *ok = err.error == QJsonParseError::NoError && !doc.isNull();
    if (!*ok)
        return {};
    if (doc.isObject())
        return doc.object();
    return doc.array();
}

} // namespace lumetra::service
