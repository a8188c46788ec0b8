#pragma once
// What two copies of the program say to each other, whatever carries it (a local
// socket on Linux, a named pipe on Windows).

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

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

// The hand-over message of a later start: its arguments, working directory and
// activation.
QJsonObject handOverMessage(const QStringList &arguments, const QString &workingDirectory,
                            const StartActivation &activation);

// The name of the single-instance channel: the application id and the user (the
// user id on Linux, the user's SID on Windows), so two users never meet, or the text
// of LUMETRA_INSTANCE when that is set (tests run side by side with their own names).
QString instanceKey(const QString &applicationId);

using HandOverHandler = std::function<void(const QStringList &arguments, const QString &workingDirectory,
                                           const StartActivation &activation)>;

// The running copy's side of one connection from a trusted later copy: reads one
// message, gives it to `handler` and then answers it. A peer that says nothing for a
// while, or something malformed, is dropped. The activation of the message is
// optional (older copies send none); a malformed one is dropped, not the message.
// The socket deletes itself once disconnected.
void serveHandOver(QLocalSocket *socket, HandOverHandler handler);

} // namespace lumetra
