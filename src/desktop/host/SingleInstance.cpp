#include "SingleInstance.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetra {

QByteArray encodeInstanceFrame(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

InstanceFrameReader::Status InstanceFrameReader::next(QJsonObject *message)
{
    if (m_buffer.size() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > quint32(kInstanceFrameLimit))
        return Status::Error;
    if (quint32(m_buffer.size()) < 4 + length)
        return Status::NeedMore;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(4, length), &parseError);
    m_buffer.remove(0, 4 + length);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Status::Error;
    *message = doc.object();
    return Status::Frame;
}

QString instanceKey(const QString &applicationId)
{
    const QString forced = qEnvironmentVariable("LUMETRA_INSTANCE");
    if (!forced.isEmpty())
        return forced;
    return applicationId + QLatin1Char('.') + QString::number(::getuid());
}

std::optional<unsigned> peerUserId(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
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
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

int InstanceGuard::takeListeningSocket()
{
    const int fd = m_listenFd;
    m_listenFd = -1;
    return fd;
}

StartActivation StartActivation::fromEnvironment()
{
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), qEnvironmentVariable("DESKTOP_STARTUP_ID")};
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
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), addrLen) == 0) {
            if (::listen(fd, 16) != 0) {
                m_error = QStringLiteral("single-instance listen: %1").arg(errnoText(errno));
                ::close(fd);
                return Outcome::Failed;
            }
            m_listenFd = fd;
            return Outcome::Primary;
        }
        if (errno != EADDRINUSE) {
            m_error = QStringLiteral("single-instance bind: %1").arg(errnoText(errno));
            ::close(fd);
            return Outcome::Failed;
        }
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), addrLen) == 0)
            return forward(fd, arguments, workingDirectory, activation, acknowledgeTimeoutMs);
        const int err = errno;
        ::close(fd);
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

    QJsonObject message;
    message.insert(QStringLiteral("args"), QJsonArray::fromStringList(arguments));
    message.insert(QStringLiteral("cwd"), workingDirectory);
    if (!activation.xdgActivationToken.isEmpty())
        message.insert(QStringLiteral("activation_token"), activation.xdgActivationToken);
    if (!activation.startupId.isEmpty())
        message.insert(QStringLiteral("startup_id"), activation.startupId);
    const QByteArray frame = encodeInstanceFrame(message);
    const qint64 deadline = nowMs() + acknowledgeTimeoutMs;

    qsizetype sent = 0;
    while (sent < frame.size()) {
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
        const qint64 left = deadline - nowMs();
        if (left <= 0)
            return fail(QStringLiteral("the running copy did not answer"));
        pollfd p {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return fail(QStringLiteral("the running copy did not answer"));
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("the running copy closed the connection without an answer"));
        reader.append(QByteArray(buf, qsizetype(n)));
        QJsonObject answer;
        switch (reader.next(&answer)) {
        case InstanceFrameReader::Status::NeedMore:
            continue;
        case InstanceFrameReader::Status::Error:
            return fail(QStringLiteral("the running copy sent an unreadable answer"));
        case InstanceFrameReader::Status::Frame:
            ::close(fd);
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
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        serve(socket);
}

void InstanceServer::serve(QLocalSocket *socket)
{
    const std::optional<unsigned> uid = peerUserId(int(socket->socketDescriptor()));
    if (!uid || *uid != unsigned(::getuid())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that connects and then says nothing is dropped after a while.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timer->start(10000);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);

    auto reader = std::make_shared<InstanceFrameReader>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader] {
        reader->append(socket->readAll());
        QJsonObject message;
        const InstanceFrameReader::Status status = reader->next(&message);
        if (status == InstanceFrameReader::Status::NeedMore)
            return;
        disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        const QJsonValue args = message.value(QStringLiteral("args"));
        const QJsonValue cwd = message.value(QStringLiteral("cwd"));
        bool valid = status == InstanceFrameReader::Status::Frame && args.isArray() && cwd.isString();
        QStringList arguments;
        for (const QJsonValue &a : args.toArray()) {
            if (!a.isString())
                valid = false;
            arguments.append(a.toString());
        }
        if (!valid) {
            socket->abort();
            return;
        }
        // Tokens are short printable texts; anything else is not passed to the desktop.
        auto token = [&message](const QString &key) {
            const QString text = message.value(key).toString();
            const bool printable = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
            return text.size() <= 1024 && printable ? text : QString();
        };
        emit argumentsReceived(arguments, cwd.toString(),
                               {token(QStringLiteral("activation_token")), token(QStringLiteral("startup_id"))});
        QJsonObject ack;
        ack.insert(QStringLiteral("ok"), true);
        socket->write(encodeInstanceFrame(ack));
        socket->disconnectFromServer();
    });
}

} // namespace lumetra
