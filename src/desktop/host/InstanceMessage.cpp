/*
 * Frames JSON messages between two copies of the program and serves the running copy's side of a
 * hand-over. encodeInstanceFrame puts the compact JSON body after its length, and
 * InstanceFrameReader buffers incoming bytes and takes off one frame at a time. A later start
 * builds its message with handOverMessage from its arguments, working directory and
 * StartActivation::fromEnvironment. serveHandOver reads exactly one such frame from a socket,
 * checks it, passes it to the handler, and answers with an {"ok": true} frame before
 * disconnecting.
 */
#include "InstanceMessage.h"

#include <algorithm>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

namespace lumetra {

QByteArray encodeInstanceFrame(const QJsonObject &message)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // Example: a 12-byte body gets the header bytes 00 00 00 0C in front of it, 16 bytes in all.
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

InstanceFrameReader::Status InstanceFrameReader::next(QJsonObject *message)
{
    if (m_buffer.size() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // The limit is checked before waiting for the body, so a declared length over 256 KiB fails at
    // once instead of the buffer growing toward it.
    if (length > quint32(kInstanceFrameLimit))
        return Status::Error;
    // The sum cannot wrap, because length is at most kInstanceFrameLimit at this point.
    if (quint32(m_buffer.size()) < 4 + length)
        return Status::NeedMore;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(4, length), &parseError);
    // The frame is removed even when its body fails to parse, so the next call starts at the
    // following header.
    m_buffer.remove(0, 4 + length);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Status::Error;
    *message = doc.object();
    return Status::Frame;
}

StartActivation StartActivation::fromEnvironment()
{
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

QJsonObject handOverMessage(const QStringList &arguments, const QString &workingDirectory,
                            const StartActivation &activation)
{
    QJsonObject message;
    message.insert(QStringLiteral("args"), QJsonArray::fromStringList(arguments));
    message.insert(QStringLiteral("cwd"), workingDirectory);
    if (!activation.xdgActivationToken.isEmpty())
        message.insert(QStringLiteral("activation_token"), activation.xdgActivationToken);
    if (!activation.startupId.isEmpty())
        message.insert(QStringLiteral("startup_id"), activation.startupId);
    return message;
}

void serveHandOver(QLocalSocket *socket, HandOverHandler handler)
{
    // A peer that connects and then says nothing is dropped after a while.
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
    // Ten seconds. The timer is a child of the socket and is destroyed with it.
    timer->start(10000);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);

    // The reader is shared so its buffer lasts across readyRead calls; the connection holds the
    // lambda's copy.
    auto reader = std::make_shared<InstanceFrameReader>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, reader, handler = std::move(handler)] {
        reader->append(socket->readAll());
        QJsonObject message;
        const InstanceFrameReader::Status status = reader->next(&message);
        if (status == InstanceFrameReader::Status::NeedMore)
            return;
        // Only the first complete frame, or the first error, is handled; later data on this socket
        // is ignored.
        QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
        const QJsonValue args = message.value(QStringLiteral("args"));
        const QJsonValue cwd = message.value(QStringLiteral("cwd"));
        // After an Error status the message is empty, so args is not an array and valid is false.
        // A missing args key gives an empty array, so the loop below does nothing.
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
            // Only characters 0x21 to 0x7e pass, so a space or a control character empties the
            // token. An absent key gives an empty text, which passes as empty.
            const bool printable = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
            return text.size() <= 1024 && printable ? text : QString();
        };
        handler(arguments, cwd.toString(),
                {token(QStringLiteral("activation_token")), token(QStringLiteral("startup_id"))});
        QJsonObject ack;
        ack.insert(QStringLiteral("ok"), true);
        socket->write(encodeInstanceFrame(ack));
        socket->disconnectFromServer();
    });
}

} // namespace lumetra
