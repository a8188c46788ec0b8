#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lumetra::testkit {

// The real service executable on a free loopback port with its own database.
class ServiceProcess
{
public:
    explicit ServiceProcess(QStringList extraArgs = {QStringLiteral("--no-rate-limit")});
    ~ServiceProcess();

    bool start();   // waits for "listening on http://127.0.0.1:PORT"
    void kill();    // SIGKILL, as a crash would
    void stop();    // SIGTERM and wait
    bool stopCleanly(); // SIGTERM; true when the process then ends by itself with status 0

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString api() const { return base() + QStringLiteral("/api/v1"); }
    QString ws() const { return QStringLiteral("ws://127.0.0.1:%1/api/v1/chat/ws").arg(m_port); }
    quint16 port() const { return m_port; }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("service.db")); }
    QString dir() const { return m_dir.path(); }
    QString output() const { return m_log; }

    // Runs `lumetra-service admin --db <this database> ARGS`; returns the exit code.
    int admin(const QStringList &args);

private:
    QTemporaryDir m_dir;
    QStringList m_args;
    std::unique_ptr<QProcess> m_proc;
    quint16 m_port = 0;
    QString m_log;
};

struct Reply
{
    int status = 0;
    QByteArray raw;
    QJsonValue json;
    QString code() const { return json.toObject().value(QLatin1String("code")).toString(); }
    QJsonObject obj() const { return json.toObject(); }
    QJsonArray arr() const { return json.toArray(); }
};

// Blocking HTTP calls for tests (real sockets).
class Client
{
public:
    explicit Client(QString api) : m_api(std::move(api)) {}
    Reply call(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue::Undefined,
               const QString &token = {});
    Reply raw(const QByteArray &method, const QString &url, const QByteArray &body,
              const QString &token = {}, const QByteArray &contentType = "application/json");
    QString api() const { return m_api; }

private:
    QString m_api;
    QNetworkAccessManager m_nam;
};

struct User
{
    QString id, token, refresh, username, email, displayName;
};

inline const QString kPassword = QStringLiteral("correct horse battery");

User registerUser(Client &c, const QString &username, const QString &code = {});
QString createCommunity(Client &c, const User &owner, const QString &name = QStringLiteral("Friends"));
QString createChannel(Client &c, const User &actor, const QString &community,
                      const QString &kind = QStringLiteral("text"), const QJsonValue &parent = QJsonValue::Null,
                      const QString &name = QStringLiteral("general"));
QString createInvite(Client &c, const User &actor, const QString &community, int uses = 1000);
// Brings `user` into the community by invite and gives them `role` (set by the owner).
void addMember(Client &c, const User &owner, const QString &community, const User &user,
               const QString &role = QStringLiteral("member"));
QString sendMessage(Client &c, const User &u, const QString &channel, const QString &body,
                    const QJsonValue &replyTo = QJsonValue::Null);

// Waits (spinning the event loop) until pred() holds or ms pass.
bool waitFor(const std::function<bool()> &pred, int ms = 5000);

// Free TCP port on 127.0.0.1 (closed again before returning).
quint16 freePort();

// A service started fresh for each test with a client for it; test classes take it as a
// second base next to QObject.
struct ServiceFixture
{
    std::unique_ptr<ServiceProcess> svc;
    std::unique_ptr<Client> c;

    void startService(QStringList args = {QStringLiteral("--no-rate-limit")})
    {
        svc = std::make_unique<ServiceProcess>(args);
        QVERIFY2(svc->start(), qPrintable(svc->output()));
        c = std::make_unique<Client>(svc->api());
    }
    void stopService()
    {
        svc.reset();
        c.reset();
    }

    static QJsonObject validRegistration()
    {
        return QJsonObject{{"email", "ann@example.org"}, {"password", "0123456789"}, {"username", "ann_1"},
                           {"display_name", "Ann"}, {"registration_code", ""}};
    }

    // The messages of one page of a channel, as `u` sees them.
    QJsonArray page(const User &u, const QString &channel, const QString &query = {})
    {
        const Reply r = c->call("GET", QStringLiteral("/channels/%1/messages%2").arg(channel, query),
                                QJsonValue::Undefined, u.token);
        return r.obj().value("messages").toArray();
    }
};

} // namespace lumetra::testkit
