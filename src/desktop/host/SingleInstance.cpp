/*
 * Lets only one copy per key run. The first process to bind an abstract-namespace Unix socket
 * becomes primary and keeps the listening descriptor. Later processes connect to it, check that
 * the peer runs under the same uid, send their arguments as a frame, and wait for an "ok" answer.
 * takeListeningSocket passes the descriptor to InstanceServer, which wraps it in a QLocalServer.
 * The server checks each connecting process's uid the same way and emits argumentsReceived through
 * serveHandOver.
 */
#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetra {

QString instanceKey(const QString &applicationId)
{
    // A non-empty LUMETRA_INSTANCE replaces the whole key, and no uid is appended.
    const QString forced = qEnvironmentVariable("LUMETRA_INSTANCE");
    if (!forced.isEmpty())
        return forced;
    // Adding the uid gives each user a separate name, for example "app" with uid 1000 becomes
    // "app.1000".
    return applicationId + QLatin1Char('.') + QString::number(::getuid());
}

std::optional<unsigned> peerUserId(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the credentials of the other end of the connection. A short `len` is
    // treated as no answer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return unsigned(cred.uid);
}

namespace {

bool abstractAddress(const QString &key, sockaddr_un *addr, socklen_t *len)
{
    const QByteArray name = key.toUtf8();
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // sun_path[0] stays 0: the name lives in the abstract namespace.
    if (name.isEmpty() || std::size_t(name.size()) > sizeof addr->sun_path - 1)
        return false;
    std::memcpy(addr->sun_path + 1, name.constData(), std::size_t(name.size()));
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()));
    return true;
}

qint64 nowMs()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock keeps wall-clock changes from moving the acknowledgement deadline.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

InstanceGuard::InstanceGuard(QString key)
    : m_key(std::move(key))
{
}

InstanceGuard::~InstanceGuard()
{
    // Only a descriptor that takeListeningSocket has not handed out is closed here.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

int InstanceGuard::takeListeningSocket()
{
    // Ownership moves to the caller, so the destructor will not close it.
    const int fd = m_listenFd;
    m_listenFd = -1;
    return fd;
}

InstanceGuard::Outcome InstanceGuard::claim(const QStringList &arguments,
                                            const QString &workingDirectory,
                                            const StartActivation &activation,
                                            int acknowledgeTimeoutMs)
{
    sockaddr_un addr;
    socklen_t addrLen = 0;
    if (!abstractAddress(m_key, &addr, &addrLen)) {
        m_error = QStringLiteral("invalid single-instance name \"%1\"").arg(m_key);
        return Outcome::Failed;
    }
    // A copy that is just ending may still hold the name but no longer accept: try
    // again a few times before giving up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_error = QStringLiteral("single-instance socket: %1").arg(errnoText(errno));
            return Outcome::Failed;
        }
        // A successful bind means no one holds the name, so this process becomes primary.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), addrLen) == 0) {
            if (::listen(fd, 16) != 0) {
                m_error = QStringLiteral("single-instance listen: %1").arg(errnoText(errno));
                ::close(fd);
                return Outcome::Failed;
            }
            m_listenFd = fd;
            return Outcome::Primary;
        }
        // EADDRINUSE means another socket holds the name; any other bind error ends the claim.
        if (errno != EADDRINUSE) {
            m_error = QStringLiteral("single-instance bind: %1").arg(errnoText(errno));
            ::close(fd);
            return Outcome::Failed;
        }
        // From here forward() owns `fd` and closes it on every path.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), addrLen) == 0)
            return forward(fd, arguments, workingDirectory, activation, acknowledgeTimeoutMs);
        const int err = errno;
        ::close(fd);
        // ECONNREFUSED means the holder no longer accepts, so the loop waits 50 ms and retries, up
        // to 20 times (about one second of sleeping).
        if (err != ECONNREFUSED) {
            m_error = QStringLiteral("cannot reach the running copy: %1").arg(errnoText(err));
            return Outcome::Failed;
        }
        ::usleep(50 * 1000);
    }
    m_error = QStringLiteral("the running copy does not accept connections");
    return Outcome::Failed;
}

InstanceGuard::Outcome InstanceGuard::forward(int fd, const QStringList &arguments,
                                              const QString &workingDirectory,
                                              const StartActivation &activation,
                                              int acknowledgeTimeoutMs)
{
    // Every failure closes the socket before reporting, so no return path leaks it.
    auto fail = [&](const QString &why) {
        ::close(fd);
        m_error = why;
        return Outcome::Failed;
    };
    // Anyone may bind a name in the abstract namespace: hand the arguments (which may
    // carry an invite) only to a copy run by this same user.
    const std::optional<unsigned> uid = peerUserId(fd);
    if (!uid || *uid != unsigned(::getuid()))
        return fail(QStringLiteral("the single-instance name \"%1\" is held by another user").arg(m_key));

    const QByteArray frame = encodeInstanceFrame(handOverMessage(arguments, workingDirectory, activation));
    // The deadline is set before sending, so slow sending counts against acknowledgeTimeoutMs.
    const qint64 deadline = nowMs() + acknowledgeTimeoutMs;

    qsizetype sent = 0;
    while (sent < frame.size()) {
        // send may write only part of the frame, so the loop continues from `sent`. MSG_NOSIGNAL
        // turns a vanished peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, frame.constData() + sent, std::size_t(frame.size() - sent),
                                 MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("cannot hand over to the running copy: %1").arg(errnoText(errno)));
        }
        sent += n;
    }

    InstanceFrameReader reader;
    char buf[512];
    for (;;) {
        // The poll timeout is recomputed on each turn, so interruptions and partial frames never
        // stretch the total wait.
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            return fail(QStringLiteral("the running copy did not answer"));
        pollfd p {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        // r == 0 means poll timed out.
        if (r <= 0)
            return fail(QStringLiteral("the running copy did not answer"));
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("the running copy closed the connection without an answer"));
        // The answer may arrive in pieces; the reader gathers bytes until a whole frame is parsed.
        reader.append(QByteArray(buf, qsizetype(n)));
        QJsonObject answer;
        switch (reader.next(&answer)) {
        case InstanceFrameReader::Status::NeedMore:
            continue;
        case InstanceFrameReader::Status::Error:
            return fail(QStringLiteral("the running copy sent an unreadable answer"));
        case InstanceFrameReader::Status::Frame:
            ::close(fd);
            // Only an answer whose "ok" is true counts; a missing key reads as false.
            if (answer.value(QStringLiteral("ok")).toBool())
                return Outcome::Forwarded;
            m_error = QStringLiteral("the running copy refused the hand-over");
            return Outcome::Failed;
        }
    }
}

InstanceServer::InstanceServer(int listeningFd, QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // A negative descriptor leaves the server not listening. When listen fails, the descriptor is
    // closed here.
    if (listeningFd >= 0 && m_server->listen(qintptr(listeningFd)))
        connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::accept);
    else if (listeningFd >= 0)
        ::close(listeningFd);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::isListening() const
{
    return m_server->isListening();
}

void InstanceServer::accept()
{
    // All pending connections are drained on each signal.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        const std::optional<unsigned> uid = peerUserId(int(socket->socketDescriptor()));
        // Connections from another uid are dropped without reading their hand-over.
        if (!uid || *uid != unsigned(::getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serveHandOver(socket, [this](const QStringList &arguments, const QString &workingDirectory,
                                     const StartActivation &activation) {
            emit argumentsReceived(arguments, workingDirectory, activation);
        });
    }
}

} // namespace lumetra
