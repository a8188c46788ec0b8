/*
 * Admits browser-style WebSocket clients to per-channel chat notifications. issueTicket hands out
 * a single-use ticket that expires after kTicketMs, and stores it only under its SHA-256 hash.
 * accept adopts a socket and keeps it in m_waiting until its first text frame presents a valid
 * ticket, or until kHandshakeMs runs out. A valid ticket moves the socket into m_conns and
 * m_byChannel, and the channel's presence count is sent. Periodic pings drop peers that stop
 * answering. changed() collapses bursts of edits into a few "chat.changed" frames. The drop*
 * methods close sockets and void pending tickets. forget() clears every table when a socket
 * disconnects.
 */
#include "chathub.h"

#include "crypto.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QWebSocket>

namespace lumetra::service {

// Tickets are looked up by hex SHA-256, so the table never holds a usable ticket string.
static QString ticketKey(const QString &ticket)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256).toHex());
}

ChatHub::ChatHub(int pingMs, QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_ping = new QTimer(this);
    connect(m_ping, &QTimer::timeout, this, &ChatHub::pingAll);
    m_ping->start(pingMs);
}

// m_lastPing is the time of the previous round. Take a round at 30000 ms and the next at 60000 ms:
// a connection whose last pong came at 29000 ms did not answer and is aborted. The first round is
// skipped because m_lastPing is 0.
void ChatHub::pingAll()
{
    const qint64 now = m_clock.elapsed();
    const auto conns = m_conns.keys();
    // The keys are copied first because abort() can lead to forget() editing m_conns during the
    // loop.
    for (QWebSocket *ws : conns) {
        // No answer to the last ping (and nothing newer): the peer is gone.
        if (m_lastPing > 0 && m_conns.value(ws).lastPong < m_lastPing) {
            ws->abort();
            continue;
        }
        ws->ping();
    }
    m_lastPing = now;
}

ChatHub::~ChatHub()
{
    // The sockets (children) go with the hub; none may call back into it while
    // the tables are being torn down.
    const auto sockets = findChildren<QWebSocket *>();
    for (QWebSocket *ws : sockets)
        QObject::disconnect(ws, nullptr, this, nullptr);
    m_waiting.clear();
    m_conns.clear();
    m_byChannel.clear();
}

QString ChatHub::issueTicket(const QString &userId, const QString &channelId,
                             const QString &communityId)
{
    const qint64 now = m_clock.elapsed();
    // Expired tickets go when new ones are made, so the table stays small.
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->expiresAt <= now ? m_tickets.erase(it) : std::next(it);
    const QString ticket = crypto::randomToken();
    m_tickets.insert(ticketKey(ticket), {userId, channelId, communityId, now + kTicketMs});
    return ticket;
}

void ChatHub::accept(std::unique_ptr<QWebSocket> socket)
{
    // The hub becomes the Qt parent, so the socket lives until forget() calls deleteLater or the
    // hub is destroyed.
    QWebSocket *ws = socket.release();
    ws->setParent(this);
    // Clients send one short ticket and nothing else.
    ws->setMaxAllowedIncomingFrameSize(4096);
    ws->setMaxAllowedIncomingMessageSize(4096);
    m_waiting.insert(ws);
    connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString &text) {
        if (m_waiting.contains(ws))
            onFirstFrame(ws, text);
        // Anything a connected client sends afterwards is ignored.
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray &) {
        if (m_waiting.contains(ws))
            closeSocket(ws, int(QWebSocketProtocol::CloseCodeBadOperation));
    });
    connect(ws, &QWebSocket::disconnected, this, [this, ws] { forget(ws); });
    connect(ws, &QWebSocket::pong, this, [this, ws](quint64, const QByteArray &) {
        const auto it = m_conns.find(ws);
        if (it != m_conns.end())
            it->lastPong = m_clock.elapsed();
    });
    // The timer's context is the socket, so the timeout is dropped if the socket is deleted first.
    QTimer::singleShot(kHandshakeMs, ws, [this, ws] {
        if (m_waiting.contains(ws))
            closeSocket(ws, int(QWebSocketProtocol::CloseCodePolicyViolated));
    });
}

void ChatHub::onFirstFrame(QWebSocket *ws, const QString &text)
{
    // The socket leaves m_waiting before the ticket check so that a socket that succeeds is no
    // longer treated as waiting.
    m_waiting.remove(ws);
    const auto it = m_tickets.find(ticketKey(text));
    if (it == m_tickets.end() || it->expiresAt <= m_clock.elapsed()) {
        if (it != m_tickets.end())
            m_tickets.erase(it);
        // Putting the socket back in m_waiting keeps the binary-frame and handshake-timeout
        // handlers treating it as unauthenticated while the close proceeds.
        m_waiting.insert(ws); // still unauthenticated until it is gone
        closeSocket(ws, int(QWebSocketProtocol::CloseCodePolicyViolated));
        return;
    }
    const Ticket t = *it;
    m_tickets.erase(it); // single use
    // lastPong starts at the admission time. A socket admitted after the last ping round is
    // therefore not aborted for missing that ping.
    m_conns.insert(ws, {t.userId, t.channelId, t.communityId, m_clock.elapsed()});
    m_byChannel[t.channelId].insert(ws);
    sendPresence(t.channelId);
}

void ChatHub::closeSocket(QWebSocket *ws, int code)
{
    ws->close(QWebSocketProtocol::CloseCode(code));
    // A peer that never answers the close handshake is dropped after a moment.
    QTimer::singleShot(2000, ws, [ws] { ws->abort(); });
}

void ChatHub::forget(QWebSocket *ws)
{
    // m_byChannel keeps only channels that still have a socket. The sockets that remain are told
    // the new count.
    m_waiting.remove(ws);
    const auto it = m_conns.find(ws);
    if (it != m_conns.end()) {
        const QString channel = it->channelId;
        m_conns.erase(it);
        auto &set = m_byChannel[channel];
        set.remove(ws);
        if (set.isEmpty())
            m_byChannel.remove(channel);
        else
            sendPresence(channel);
    }
    ws->deleteLater();
}

// Distinct user ids are counted, so one user with two sockets in a channel counts once.
int ChatHub::presence(const QString &channelId) const
{
    QSet<QString> users;
    for (QWebSocket *ws : m_byChannel.value(channelId))
        users.insert(m_conns.value(ws).userId);
    return int(users.size());
}

void ChatHub::sendPresence(const QString &channelId)
{
    const QString frame = QStringLiteral("{\"type\":\"chat.presence\",\"count\":%1}")
                              .arg(presence(channelId));
    for (QWebSocket *ws : m_byChannel.value(channelId))
        ws->sendTextMessage(frame);
}

void ChatHub::sendChanged(const QString &channelId)
{
    static const QString frame = QStringLiteral("{\"type\":\"chat.changed\"}");
    for (QWebSocket *ws : m_byChannel.value(channelId))
        ws->sendTextMessage(frame);
}

// Sends on the leading edge, then at most once per kCoalesceMs interval. A first call sends at
// once and starts the timer. Later calls inside the interval only set dirty. When the interval
// ends, a dirty burst sends again and restarts the timer. A clean burst deletes its timer and its
// entry, so a quiet channel keeps no state.
void ChatHub::changed(const QString &channelId)
{
    Burst &b = m_bursts[channelId];
    if (b.timer && b.timer->isActive()) {
        b.dirty = true;
        return;
    }
    if (!b.timer) {
        b.timer = new QTimer(this);
        b.timer->setSingleShot(true);
        b.timer->setTimerType(Qt::PreciseTimer); // never sooner than the interval
        b.timer->setInterval(kCoalesceMs);
        connect(b.timer, &QTimer::timeout, this, [this, channelId] {
            // The burst is looked up afresh by channelId on each timeout, so the lambda holds no
            // reference into m_bursts.
            Burst &burst = m_bursts[channelId];
            if (burst.dirty) {
                burst.dirty = false;
                sendChanged(channelId);
                burst.timer->start();
            } else {
                burst.timer->deleteLater();
                m_bursts.remove(channelId);
            }
        });
    }
    sendChanged(channelId);
    b.dirty = false;
    b.timer->start();
}

void ChatHub::dropUser(const QString &communityId, const QString &userId)
{
    // Only sockets are closed here. Their entries leave m_conns through forget() once they
    // disconnect. Pending tickets for the same user and community are erased too, so none can be
    // redeemed later.
    for (auto it = m_conns.cbegin(); it != m_conns.cend(); ++it)
        if (it->communityId == communityId && it->userId == userId)
            closeSocket(it.key(), int(QWebSocketProtocol::CloseCodePolicyViolated));
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = (it->communityId == communityId && it->userId == userId) ? m_tickets.erase(it)
                                                                      : std::next(it);
}

void ChatHub::dropChannel(const QString &channelId)
{
    for (QWebSocket *ws : m_byChannel.value(channelId))
        closeSocket(ws, int(QWebSocketProtocol::CloseCodeGoingAway));
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->channelId == channelId ? m_tickets.erase(it) : std::next(it);
}

void ChatHub::dropCommunity(const QString &communityId)
{
    for (auto it = m_conns.cbegin(); it != m_conns.cend(); ++it)
        if (it->communityId == communityId)
            closeSocket(it.key(), int(QWebSocketProtocol::CloseCodeGoingAway));
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->communityId == communityId ? m_tickets.erase(it) : std::next(it);
}

} // namespace lumetra::service
