#include "chathub.h"

#include "crypto.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QWebSocket>

namespace lumetra::service {

static QString ticketKey(const QString &ticket)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256).toHex());
}

ChatHub::ChatHub(QObject *parent) : QObject(parent) { m_clock.start(); }

ChatHub::~ChatHub()
{
    const auto waiting = m_waiting;
    for (QWebSocket *ws : waiting)
        delete ws;
    const auto conns = m_conns.keys();
    for (QWebSocket *ws : conns)
        delete ws;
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
    QWebSocket *ws = socket.release();
    ws->setParent(this);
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
    QTimer::singleShot(kHandshakeMs, ws, [this, ws] {
        if (m_waiting.contains(ws))
            closeSocket(ws, int(QWebSocketProtocol::CloseCodePolicyViolated));
    });
}

void ChatHub::onFirstFrame(QWebSocket *ws, const QString &text)
{
    m_waiting.remove(ws);
    const auto it = m_tickets.find(ticketKey(text));
    if (it == m_tickets.end() || it->expiresAt <= m_clock.elapsed()) {
        if (it != m_tickets.end())
            m_tickets.erase(it);
        m_waiting.insert(ws); // still unauthenticated until it is gone
        closeSocket(ws, int(QWebSocketProtocol::CloseCodePolicyViolated));
        return;
    }
    const Ticket t = *it;
    m_tickets.erase(it); // single use
    m_conns.insert(ws, {t.userId, t.channelId, t.communityId});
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
        b.timer->setInterval(kCoalesceMs);
        connect(b.timer, &QTimer::timeout, this, [this, channelId] {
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
