/*
 * Keeps one channel's live connection up. connectNow asks the service for a ticket, and openSocket
 * opens a WebSocket and sends that ticket once connected. onFrame turns JSON frames into live,
 * presence and change signals, while onSocketGone or a failed ticket leads to scheduleReconnect,
 * whose timer calls connectNow again. m_current is the only socket whose signals count; replaced
 * sockets are detached and deleted later. start must come first, and stop halts everything until
 * start is called again.
 */
#include "ChannelSocket.h"

#include "client/serviceclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QWebSocket>

namespace lumetra::chat {

namespace {
// Set on a socket once it connects, so a later error counts as a lost connection rather than a
// failure to open.
constexpr char kOpenedProperty[] = "lumetraOpened";
}

ChannelSocket::ChannelSocket(ServiceClient &client, QString channelId, Clock *clock, RandomSource random,
                             QObject *parent)
    : QObject(parent), m_client(client), m_channelId(std::move(channelId)), m_clock(clock),
      m_random(random ? std::move(random) : systemRandom())
{
    if (!m_clock) {
        m_ownClock = std::make_unique<QtClock>();
        m_clock = m_ownClock.get();
    }
}

ChannelSocket::~ChannelSocket()
{
    stop();
}

void ChannelSocket::start()
{
    if (m_open || m_ended)
        return;
    m_open = true;
    connectNow();
}

void ChannelSocket::stop()
{
    m_open = false;
    m_timer.reset();
    dropCurrent();
}

void ChannelSocket::dropCurrent()
{
    if (!m_current)
        return;
    // Clearing m_current and disconnecting before abort keeps the abort's own disconnected or
    // error signals from reaching onSocketGone and scheduling a reconnect.
    QWebSocket *socket = m_current;
    m_current = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ChannelSocket::connectNow()
{
    if (!m_open)
        return;
    // Each attempt gets a number; a ticket reply for an older attempt, for example one made before
    // stop and start, is dropped.
    const quint64 generation = ++m_connectGeneration;
    m_client.requestAs<SocketTicket>(
        QStringLiteral("/channels/%1/socket-ticket").arg(m_channelId), "POST", QJsonValue::Undefined, this,
        [this, generation](const Result<SocketTicket> &r) {
            if (!m_open || generation != m_connectGeneration)
                return;
            if (!r) {
                emit failed(r.error());
                const auto status = r.error().status();
                // These statuses end the socket for good; any other failure retries with backoff.
                if (status == 401 || status == 403 || status == 404) {
                    m_ended = true;
                    m_open = false;
                    emit refused(r.error());
                    return;
                }
                scheduleReconnect();
                return;
            }
            openSocket(r->ticket);
        });
}

void ChannelSocket::openSocket(const QString &ticket)
{
    dropCurrent();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_current = socket;
    m_framed = false;
    // Counts every socket opened; above one, the first frame means a lost connection was replaced.
    ++m_socketsOpened;
    connect(socket, &QWebSocket::connected, this, [socket, ticket] {
        socket->setProperty(kOpenedProperty, true);
        socket->sendTextMessage(ticket);
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &frame) { onFrame(socket, frame); });
    // Binary frames carry nothing for this client and are ignored.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        // Only a failure to open is shown; a connection lost later just reconnects.
        const bool opening = !socket->property(kOpenedProperty).toBool();
        onSocketGone(socket, opening ? socket->errorString() : QString());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketGone(socket, {}); });
    socket->open(QUrl(m_client.socketUrl()));
}

void ChannelSocket::onFrame(QWebSocket *socket, const QString &frame)
{
    if (socket != m_current || !m_open)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    // Any valid JSON frame, even one that is not an event, marks the channel live and restarts the
    // backoff at attempt zero.
    setLive(true);
    m_attempts = 0;
    if (!m_framed) {
        m_framed = true;
        if (m_socketsOpened > 1)
            emit resumed();
    }
    if (!doc.isObject())
        return;
    const Result<ChatEvent> event = ChatEvent::fromJson(doc.object());
    if (!event)
        return; // an unknown type or a bad field: the frame only made the view live
    if (event->type == ChatEvent::Type::Changed)
        emit changed();
    else
        setPresence(event->count);
}

void ChannelSocket::onSocketGone(QWebSocket *socket, const QString &failure)
{
    // A stale socket is ignored, and so is the second of an error and disconnect pair for the same
    // socket.
    if (socket != m_current)
        return;
    m_current = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    if (!m_open)
        return;
    if (!failure.isEmpty())
        emit failed(Error::platform(failure));
    scheduleReconnect();
}

void ChannelSocket::scheduleReconnect()
{
    if (!m_open)
        return;
    // Live and presence are cleared as soon as a reconnect is scheduled.
    setLive(false);
    setPresence(std::nullopt);
    // The count before the increment is used, so the first reconnect after a frame gets the delay
    // for attempt 0.
    const int n = m_attempts++;
    m_lastDelay = reconnectDelayMs(n, m_random());
    m_timer = m_clock->start(m_lastDelay, false, [this] { connectNow(); });
}

void ChannelSocket::setLive(bool live)
{
    if (m_live == live)
        return;
    m_live = live;
    emit liveChanged();
}

void ChannelSocket::setPresence(std::optional<int> count)
{
    if (m_presence == count)
        return;
    m_presence = count;
    emit presenceChanged();
}

} // namespace lumetra::chat
