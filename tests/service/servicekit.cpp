/*
 * Starts the service executable as a child process on a loopback port chosen by the system, with a
 * database in its own temporary directory. The port is parsed from the service's first line of
 * output. Client makes blocking HTTP calls by running a local event loop until each reply finishes
 * or times out. The free helpers chain Client calls to register users, create communities,
 * channels and invites, add members and send messages. start() must succeed before api(), ws() and
 * port() mean anything, since the port stays 0 until then.
 */
#include "servicekit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace lumetra::testkit {

// extraArgs go after the serve arguments in start(); the header's default disables rate limiting.
ServiceProcess::ServiceProcess(QStringList extraArgs) : m_args(std::move(extraArgs)) {}

// Destroying the object stops a running child, so resetting the owning unique_ptr ends the
// service.
ServiceProcess::~ServiceProcess() { stop(); }

bool ServiceProcess::start()
{
    // Each call makes a new QProcess, but dbPath() comes from the same m_dir, so a second start
    // uses the same database file.
    m_proc = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's environment plus LUMETRA_FAST_PASSWORD_HASH=1.
    env.insert(QStringLiteral("LUMETRA_FAST_PASSWORD_HASH"), QStringLiteral("1"));
    m_proc->setProcessEnvironment(env);
    // Stdout and stderr stay apart so the readiness line is read from stdout alone.
    m_proc->setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system pick a free port, which the service reports in its first line.
    QStringList args{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                     QStringLiteral("--db"), dbPath()};
    args += m_args;
    m_proc->start(QStringLiteral(LUMETRA_SERVICE_EXE), args);
    if (!m_proc->waitForStarted(5000))
        return false;
    QElapsedTimer t;
    t.start();
    QByteArray line;
    // Polls for up to 10 s in 100 ms steps for the first stdout line, and gives up early if the
    // child exits.
    while (t.elapsed() < 10000) {
        if (m_proc->canReadLine()) {
            line = m_proc->readLine().trimmed();
            break;
        }
        if (m_proc->state() != QProcess::Running)
            break;
        m_proc->waitForReadyRead(100);
    }
    // Stored for output(), which callers print when start() fails.
    m_log = QString::fromUtf8(line + m_proc->readAllStandardError());
    const QByteArray prefix = "listening on http://127.0.0.1:";
    if (!line.startsWith(prefix))
        return false;
    m_port = quint16(line.mid(prefix.size()).toUInt());
    return m_port != 0;
}

// Kills the child outright, with no termination request first.
void ServiceProcess::kill()
{
    if (m_proc && m_proc->state() != QProcess::NotRunning) {
        m_proc->kill();
        m_proc->waitForFinished(5000);
    }
}

// Requests termination and falls back to a kill if the child is still running after 5 s.
void ServiceProcess::stop()
{
    if (m_proc && m_proc->state() != QProcess::NotRunning) {
        m_proc->terminate();
        if (!m_proc->waitForFinished(5000)) {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
}

// Returns false if nothing was running, if the child takes over 5 s to exit, if it crashes, or if
// it exits with a nonzero code.
bool ServiceProcess::stopCleanly()
{
    if (!m_proc || m_proc->state() == QProcess::NotRunning)
        return false;
    m_proc->terminate();
    if (!m_proc->waitForFinished(5000))
        return false;
    return m_proc->exitStatus() == QProcess::NormalExit && m_proc->exitCode() == 0;
}

// A separate short-lived process on the same database file. It returns -1 when it runs over 10 s
// or crashes.
int ServiceProcess::admin(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(LUMETRA_SERVICE_EXE),
            QStringList{QStringLiteral("admin"), QStringLiteral("--db"), dbPath()} + args);
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

Reply Client::raw(const QByteArray &method, const QString &url, const QByteArray &body,
                  const QString &token, const QByteArray &contentType)
{
    QNetworkRequest req{QUrl(url)};
    // Always goes to the network, never to a cache.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A content type is set only when a body is given; a null body sends none.
    if (!body.isNull())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // sendCustomRequest accepts any method, so PATCH and DELETE go through the same path.
    QNetworkReply *reply = m_nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends when the reply finishes or after 15 s, whichever comes first.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // On timeout the request is aborted, and a Reply with status 0 and an empty body is returned.
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        return out;
    }
    // The status is 0 when no HTTP response arrived.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.raw = reply->readAll();
    const QJsonDocument doc = QJsonDocument::fromJson(out.raw);
    // Only object or array bodies are kept. Anything else leaves json null, so code(), obj() and
    // arr() come out empty.
    out.json = doc.isObject() ? QJsonValue(doc.object()) : doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
    reply->deleteLater();
    return out;
}

Reply Client::call(const QByteArray &method, const QString &path, const QJsonValue &body, const QString &token)
{
    QByteArray data;
    // Objects and arrays are sent as compact JSON; any other value sends no body.
    if (body.isObject())
        data = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        data = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    return raw(method, m_api + path, body.isUndefined() ? QByteArray() : data, token);
}

User registerUser(Client &c, const QString &username, const QString &code)
{
    User u;
    u.username = username;
    u.email = username + QStringLiteral("@example.org");
    u.displayName = QStringLiteral("Name ") + username;
    const Reply r = c.call("POST", QStringLiteral("/auth/register"),
                           QJsonObject{{"email", u.email}, {"password", kPassword}, {"username", username},
                                       {"display_name", u.displayName}, {"registration_code", code}});
    // A failed registration leaves token empty, and the /me call then goes out without
    // Authorization, so id stays empty too.
    u.token = r.obj().value("access_token").toString();
    u.refresh = r.obj().value("refresh_token").toString();
    u.id = c.call("GET", QStringLiteral("/me"), QJsonValue::Undefined, u.token).obj().value("id").toString();
    return u;
}

// Returns an empty id when the service refuses.
QString createCommunity(Client &c, const User &owner, const QString &name)
{
    return c.call("POST", QStringLiteral("/communities"), QJsonObject{{"name", name}, {"description", ""}},
                  owner.token).obj().value("id").toString();
}

QString createChannel(Client &c, const User &actor, const QString &community, const QString &kind,
                      const QJsonValue &parent, const QString &name)
{
    return c.call("POST", QStringLiteral("/communities/%1/channels").arg(community),
                  QJsonObject{{"name", name}, {"description", ""}, {"kind", kind},
                              {"parent_id", parent}, {"position", 0}},
                  actor.token).obj().value("id").toString();
}

// Invites last 24 hours; 1000 uses lets one invite serve many joins.
QString createInvite(Client &c, const User &actor, const QString &community, int uses)
{
    return c.call("POST", QStringLiteral("/communities/%1/invites").arg(community),
                  QJsonObject{{"max_uses", uses}, {"expires_in_hours", 24}}, actor.token)
        .obj().value("code").toString();
}

// Neither the join nor the role change is checked; a failure shows later as a missing member or a
// wrong role.
void addMember(Client &c, const User &owner, const QString &community, const User &user, const QString &role)
{
    const QString code = createInvite(c, owner, community);
    c.call("POST", QStringLiteral("/invites/join"), QJsonObject{{"code", code}}, user.token);
    // Joining makes a plain member, so only other roles need the owner's PATCH.
    if (role != QLatin1String("member"))
        c.call("PATCH", QStringLiteral("/communities/%1/members/%2").arg(community, user.id),
               QJsonObject{{"role", role}}, owner.token);
}

QString sendMessage(Client &c, const User &u, const QString &channel, const QString &body, const QJsonValue &replyTo)
{
    return c.call("POST", QStringLiteral("/channels/%1/messages").arg(channel),
                  QJsonObject{{"body", body}, {"reply_to", replyTo}}, u.token).obj().value("id").toString();
}

// Checks pred before any wait, so a condition that already holds returns at once. Each round
// handles events for up to 20 ms, then waits 5 ms.
bool waitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Listens on port 0 to get a port from the system. The listener closes when s goes out of scope,
// so the port was only known to be free at that moment.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace lumetra::testkit
