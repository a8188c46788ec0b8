#pragma once
// The reference service for a test: started on a free loopback port with a
// fresh database, stopped with the object.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace lumetra::test {

class ReferenceService
{
public:
    // `extra` are further serve options, e.g. "--code-required".
    explicit ReferenceService(const QStringList &extra = {});
    ~ReferenceService();

    bool isRunning() const { return !m_baseUrl.isEmpty(); }
    // Why it could not start (empty while running).
    QString failure() const { return m_failure; }
    // "http://127.0.0.1:PORT/api/v1"
    QString baseUrl() const { return m_baseUrl; }
    // Runs "admin --db DB ARGS…"; true when it succeeded.
    bool admin(const QStringList &args) const;
    // Stops the service; later requests cannot connect.
    void stop();

    static QString program();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_baseUrl;
    QString m_failure;
};

} // namespace lumetra::test
