#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lumetra {

// Messages between two copies of the program are JSON objects, each preceded by its
// length as a 4-byte big-endian number.
constexpr int kInstanceFrameLimit = 256 * 1024;
QByteArray encodeInstanceFrame(const QJsonObject &message);

class InstanceFrameReader
{
public:
    enum class Status { NeedMore, Frame, Error };
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // Frame: *message holds the next message. Error: the stream is unusable (a frame
    // over the limit, or a body that is not a JSON object).
    Status next(QJsonObject *message);

private:
    QByteArray m_buffer;
};

// How a later start asks the desktop to raise the running copy's window: the
// Wayland activation token (XDG_ACTIVATION_TOKEN) and the X11 startup id
// (DESKTOP_STARTUP_ID) the launcher gave it. Either may be empty.
struct StartActivation
{
    QString xdgActivationToken;
    QString startupId;

    static StartActivation fromEnvironment();
    bool operator==(const StartActivation &) const = default;
};

// The name of the single-instance socket: the application id and the user id, so two
// users never meet, or the text of LUMETRA_INSTANCE when that is set (tests run side
// by side with their own names).
QString instanceKey(const QString &applicationId);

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
// it after the handlers of argumentsReceived have run. The activation of the message
// is optional (older copies send none); a malformed one is dropped, not the message.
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
    void serve(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};

// The user id of the process at the other end of a connected local socket.
std::optional<unsigned> peerUserId(int fd);

} // namespace lumetra
