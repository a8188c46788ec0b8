#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QWebSocket;
class QTimer;

namespace lumetra::service {

// The channel sockets: single-use tickets, the first-frame handshake, and the
// "chat.changed" / "chat.presence" frames to every socket of a channel.
class ChatHub : public QObject
{
    Q_OBJECT
public:
    // Connected sockets are pinged every `pingMs`; one that has not answered the
    // previous ping by then is dropped (a peer gone without a goodbye).
    explicit ChatHub(int pingMs = 30 * 1000, QObject *parent = nullptr);
    ~ChatHub() override;

    static constexpr int kTicketMs = 30 * 1000;
    static constexpr int kHandshakeMs = 10 * 1000;
    static constexpr int kCoalesceMs = 50;

    QString issueTicket(const QString &userId, const QString &channelId, const QString &communityId);
    void accept(std::unique_ptr<QWebSocket> socket);

    // Something in the channel's messages changed: at most one frame per socket
    // every kCoalesceMs, the first one at once.
    void changed(const QString &channelId);

    // Access ended: close the matching sockets.
    void dropUser(const QString &communityId, const QString &userId);
    void dropChannel(const QString &channelId);
    void dropCommunity(const QString &communityId);

    int presence(const QString &channelId) const;

private:
    struct Ticket { QString userId, channelId, communityId; qint64 expiresAt; };
    struct Conn { QString userId, channelId, communityId; qint64 lastPong = 0; };
    struct Burst { QTimer *timer = nullptr; bool dirty = false; };

    void onFirstFrame(QWebSocket *ws, const QString &text);
    void closeSocket(QWebSocket *ws, int code);
    void forget(QWebSocket *ws);
    void sendPresence(const QString &channelId);
    void sendChanged(const QString &channelId);
    void pingAll();

    QElapsedTimer m_clock;
    QHash<QString, Ticket> m_tickets; // keyed by the ticket's hash
    QSet<QWebSocket *> m_waiting;
    QHash<QWebSocket *, Conn> m_conns;
    QHash<QString, QSet<QWebSocket *>> m_byChannel;
    QHash<QString, Burst> m_bursts;
    QTimer *m_ping = nullptr;
    qint64 m_lastPing = 0;
};

} // namespace lumetra::service
