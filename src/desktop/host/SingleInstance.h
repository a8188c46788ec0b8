#pragma once

#include "InstanceMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lumetra {

// The single-instance guard. It runs before the application object exists: the first
// copy binds a socket in the abstract namespace (nothing is left behind after a crash);
// a later copy connects to it, hands over its arguments and working directory, and
// waits for the running copy's acknowledgement. Only a peer of the same user is
// trusted, in both directions.
class InstanceGuard
{
public:
    enum class Outcome { Primary, Forwarded, Failed };

    explicit InstanceGuard(QString key);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    Outcome claim(const QStringList &arguments, const QString &workingDirectory,
                  const StartActivation &activation = {}, int acknowledgeTimeoutMs = 5000);
    QString error() const { return m_error; }
    QString key() const { return m_key; }

    // Hands the listening socket (Primary only) to the caller, who owns it from then on.
    int takeListeningSocket();

private:
    Outcome forward(int fd, const QStringList &arguments, const QString &workingDirectory,
                    const StartActivation &activation, int acknowledgeTimeoutMs);

    QString m_key;
    QString m_error;
    int m_listenFd = -1;
};

// The running copy's side: accepts the later copies' connections on the guard's
// socket, checks that each peer runs as the same user, reads one message and answers
// it after the handlers of argumentsReceived have run (serveHandOver).
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    explicit InstanceServer(int listeningFd, QObject *parent = nullptr);
    ~InstanceServer() override;

    bool isListening() const;

signals:
    void argumentsReceived(const QStringList &arguments, const QString &workingDirectory,
                           const lumetra::StartActivation &activation);

private:
    void accept();

    QLocalServer *m_server = nullptr;
};

// The user id of the process at the other end of a connected local socket.
std::optional<unsigned> peerUserId(int fd);

} // namespace lumetra
