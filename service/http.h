#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace lumetra::service {

// One parsed request, copied out of Qt's request object so a handler may keep it
// while it waits (password hashing, the media server).
struct HttpRequest
{
    QByteArray method;              // "GET", "POST", ...
    QString path;                   // decoded path, no query
    QHash<QString, QString> query;  // form-decoded ("+" is a space); first value wins
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QHostAddress remote;
    QStringList params;             // path placeholders in order

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
};

// Answers one request, now or later. Copies share the same exchange; the first
// answer wins and later ones are dropped, as is an answer to a connection that
// has gone away meanwhile.
class Responder
{
public:
    Responder() = default;
    Responder(QTcpSocket *socket, bool closeAfter);

    void json(int status, const QJsonValue &body) const;
    void noContent() const;
    void error(int status, const char *code) const;
    void raw(int status, const QByteArray &contentType, const QByteArray &body,
             const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {}) const;
    // Streams a file in chunks; the file must exist and be readable.
    void file(const QString &path, const QByteArray &contentType) const;
    bool answered() const;

private:
    struct State {
        QPointer<QTcpSocket> socket;
        bool closeAfter = false;
        bool done = false;
    };
    std::shared_ptr<State> d;
    bool begin() const;
};

QByteArray reasonPhrase(int status);

using Handler = std::function<void(HttpRequest &, Responder)>;

class Router
{
public:
    // Pattern: a literal path with "{}" for each placeholder (one path segment).
    void add(const QByteArray &method, const QString &pattern, Handler handler);
    // Finds the handler; false when no route matches method and path.
    bool dispatch(HttpRequest &request, const Responder &responder) const;

private:
    struct Route {
        QByteArray method;
        QRegularExpression re;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

// Checks every connection's raw bytes before the HTTP layer reads them: header and
// body size limits (413 before any body is read), no chunked bodies (411), a
// deadline for the header block and an idle timeout between requests. Upgraded
// (WebSocket) connections are left alone.
class ConnectionGate : public QObject
{
    Q_OBJECT
public:
    ConnectionGate(QTcpSocket *socket, qint64 maxHeader, qint64 maxBody, int idleMs, int headerMs);

private:
    void onReadyRead();
    void reject(int status, const char *code);
    void armIdle();

    QTcpSocket *m_socket;
    qint64 m_maxHeader, m_maxBody;
    int m_idleMs, m_headerMs;
    enum class Phase { Headers, Body, Passive, Rejected } m_phase = Phase::Headers;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    QTimer m_timer;
};

class GatedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    GatedTcpServer(qint64 maxHeader, qint64 maxBody, int idleMs, int headerMs, QObject *parent);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 m_maxHeader, m_maxBody;
    int m_idleMs, m_headerMs;
};

class HttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    HttpServer(const Router *router, QString webSocketPath, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    const Router *m_router;
    QString m_wsPath;
};

// Helpers for bodies.
QJsonValue parseJsonBody(const QByteArray &body, bool *ok);

} // namespace lumetra::service
