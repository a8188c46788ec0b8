#pragma once

// The live connection of one open channel: a ticket over REST before every attempt, the
// ticket as the first and only frame the client sends, JSON event frames from the
// service, the live/presence state, and reconnects with a growing, jittered delay.
//
// Failures are reported with failed(); a ticket refused with 401, 403 or 404 also emits
// refused() and ends the attempts for the life of this object.

#include "Clock.h"
#include "Reconnect.h"
#include "client/error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QWebSocket;

namespace lumetra {
class ServiceClient;
}

namespace lumetra::chat {

class ChannelSocket : public QObject
{
    Q_OBJECT
public:
    // `clock` runs the reconnect delays (a Qt clock of its own when null).
    ChannelSocket(ServiceClient &client, QString channelId, Clock *clock, RandomSource random,
                  QObject *parent = nullptr);
    ~ChannelSocket() override;

    // Starts the first connection; does nothing once stopped or ended.
    void start();
    // Cancels the reconnect timer and closes the current socket; nothing happens afterwards.
    void stop();

    bool isLive() const { return m_live; }
    std::optional<int> presenceCount() const { return m_presence; }
    // Reconnects scheduled since the last frame arrived.
    int attemptCounter() const { return m_attempts; }
    // True after a ticket was refused with 401, 403 or 404.
    bool hasEnded() const { return m_ended; }
    // The delay of the last scheduled reconnect, in milliseconds (-1 before the first).
    int lastDelayMs() const { return m_lastDelay; }

signals:
    void liveChanged();
    void presenceChanged();
    // A "chat.changed" frame arrived.
    void changed();
    // The first frame arrived on a connection that replaced a lost one: whatever changed
    // while no connection was up has not been announced.
    void resumed();
    void failed(const lumetra::Error &error);
    void refused(const lumetra::Error &error);

private:
    void connectNow();
    void openSocket(const QString &ticket);
    void onFrame(QWebSocket *socket, const QString &frame);
    void onSocketGone(QWebSocket *socket, const QString &failure);
    void scheduleReconnect();
    void dropCurrent();
    void setLive(bool live);
    void setPresence(std::optional<int> count);

    ServiceClient &m_client;
    QString m_channelId;
    Clock *m_clock;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Timer> m_timer;
    RandomSource m_random;
    QPointer<QWebSocket> m_current;
    bool m_open = false;
    bool m_ended = false;
    bool m_live = false;
    std::optional<int> m_presence;
    int m_attempts = 0;
    int m_lastDelay = -1;
    int m_socketsOpened = 0;
    bool m_framed = false; // the current socket delivered a frame
    quint64 m_connectGeneration = 0;
};

} // namespace lumetra::chat
