#pragma once
// The single-instance guard on Windows: a named mutex in the session's namespace says
// which copy runs first, and that copy listens on a named pipe of the same name (open
// to this user only) for the hand-over of later starts, setting a named event once it
// listens. The names carry the user's SID (instanceKey), so two users never meet.

#include "InstanceMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace lumetra {

class InstanceGuard
{
public:
    enum class Outcome { Primary, Forwarded, Failed };

    explicit InstanceGuard(QString key);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // Primary: this copy holds the name until the guard ends. Forwarded: the
    // running copy took the arguments. A running copy that is still starting gets
    // `connectTimeoutMs` to open its pipe.
    Outcome claim(const QStringList &arguments, const QString &workingDirectory,
                  const StartActivation &activation = {}, int acknowledgeTimeoutMs = 5000,
                  int connectTimeoutMs = 20000);
    QString error() const { return m_error; }
    QString key() const { return m_key; }
    // Primary only: tells later copies that the pipe listens.
    void markListening();

private:
    Outcome forward(void *pipe, const QStringList &arguments, const QString &workingDirectory,
                    const StartActivation &activation, int acknowledgeTimeoutMs);

    QString m_key;
    QString m_error;
    void *m_mutex = nullptr;
    void *m_ready = nullptr;
};

// The running copy's side: keeps the guard (and with it the name) and answers each
// later copy that connects to the pipe (serveHandOver).
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    InstanceServer(std::unique_ptr<InstanceGuard> guard, QObject *parent = nullptr);
    ~InstanceServer() override;

    bool isListening() const;
    QString error() const { return m_error; }

signals:
    void argumentsReceived(const QStringList &arguments, const QString &workingDirectory,
                           const lumetra::StartActivation &activation);

private:
    void accept();

    std::unique_ptr<InstanceGuard> m_guard;
    QLocalServer *m_server = nullptr;
    QString m_error;
};

// The string form of this process's user SID ("S-1-5-21-…"); empty when unknown.
QString currentUserSid();

} // namespace lumetra
