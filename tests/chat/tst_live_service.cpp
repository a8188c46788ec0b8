// Two people in one channel against the reference service: a message of one appears in
// the other's view through the socket alone, presence counts both, and after the service
// restarts both views reconnect by themselves and show what was sent meanwhile, once.

#include "ChannelView.h"
#include "WindowState.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "servicekit.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::chat;
namespace kit = lumetra::testkit;

namespace {

// The service on a fixed loopback port and database, so it can be restarted in place.
class Service
{
public:
    // The port is picked once per object. A restart after `stop()` then listens on the same
    // address, and the clients' api URL stays valid.
    Service() : m_port(kit::freePort()) {}
    ~Service() { stop(); }

    bool start()
    {
        // Each start creates a new process object, replacing the previous one.
        m_proc = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMETRA_FAST_PASSWORD_HASH"), QStringLiteral("1"));
        m_proc->setProcessEnvironment(env);
        // The database file lives in the temporary directory owned by this object. It outlives a
        // stop, so history persists across the restart.
        m_proc->start(QStringLiteral(LUMETRA_SERVICE_EXE),
                      {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                       QStringLiteral("--db"), m_dir.filePath(QStringLiteral("service.db")),
                       QStringLiteral("--no-rate-limit")});
        if (!m_proc->waitForStarted(5000))
            return false;
        // Waits up to about 100 × 100 ms for the first output line. It gives up as soon as the
        // process is no longer running.
        for (int i = 0; i < 100 && !m_proc->canReadLine(); ++i) {
            if (m_proc->state() != QProcess::Running)
                return false;
            m_proc->waitForReadyRead(100);
        }
        // The service counts as ready only when its first line announces the loopback listening
        // address.
        return m_proc->readLine().startsWith("listening on http://127.0.0.1:");
    }

    void stop()
    {
        // Asks the process to end, and kills it if it has not finished within 5 s. The destructor
        // calls this as well, so the process ends with the `Service` object.
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(5000)) {
                m_proc->kill();
                m_proc->waitForFinished(5000);
            }
        }
    }

    QString api() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m_port); }

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    std::unique_ptr<QProcess> m_proc;
};

struct Person
{
    kit::User account;
    MemorySecretStore store;
    std::unique_ptr<ServiceClient> client;
    ManualWindowState window{true, true};
    std::unique_ptr<ChannelView> view;

    void open(const QString &api, const Channel &channel, Role role)
    {
        client = std::make_unique<ServiceClient>(api, store);
        // The session is built from the registered account's tokens, so the view starts signed in
        // without a login step.
        client->setSession(std::make_shared<TokenPair>(TokenPair{account.token, account.refresh}));
        User user;
        user.id = account.id;
        view = std::make_unique<ChannelView>(*client, channel, user, role, &window, nullptr);
        view->start();
    }

    QStringList bodies() const
    {
        QStringList out;
        for (const MessageRow &row : view->messages()->rows())
            out.append(row.message.body);
        return out;
    }

    bool idsUnique() const
    {
        QSet<QString> seen;
        for (const MessageRow &row : view->messages()->rows())
            seen.insert(row.message.id.text());
        // The set size equals the row count only when no id appears twice. This catches a message
        // listed twice after the reconnect.
        return seen.size() == view->messages()->count();
    }
};

} // namespace

class LiveServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void twoPeopleChatThroughARestart()
    {
        Service service;
        QVERIFY(service.start());
        kit::Client rest(service.api());
        Person ann, bob;
        ann.account = kit::registerUser(rest, QStringLiteral("ann"));
        bob.account = kit::registerUser(rest, QStringLiteral("bob"));
        QVERIFY(!ann.account.token.isEmpty());
        const QString community = kit::createCommunity(rest, ann.account);
        Channel channel;
        channel.id = kit::createChannel(rest, ann.account, community);
        channel.name = QStringLiteral("general");
        kit::addMember(rest, ann.account, community, bob.account);

        ann.open(service.api(), channel, Role::Owner);
        bob.open(service.api(), channel, Role::Member);
        // "2 в чате" in both views means each one's presence counts both people.
        QVERIFY(QTest::qWaitFor([&] {
            return ann.view->presenceText() == QStringLiteral("2 в чате")
                && bob.view->presenceText() == QStringLiteral("2 в чате");
        }, 10000));

        ann.view->setDraft(QStringLiteral("Привет, Боб!"));
        ann.view->send();
        // Only the views' own connections deliver this; the test makes no REST call for bob here.
        QVERIFY(QTest::qWaitFor([&] { return bob.bodies() == QStringList{QStringLiteral("Привет, Боб!")}; }, 10000));

        service.stop();
        // Both views must show the connecting state before the restart, proving they noticed the
        // outage.
        QVERIFY(QTest::qWaitFor([&] {
            return ann.view->presenceText() == QStringLiteral("Подключение…")
                && bob.view->presenceText() == QStringLiteral("Подключение…");
        }, 10000));
        QTest::qWait(1000);
        QVERIFY(service.start());
        // Sent over REST while the views are still reconnecting. They have to pick it up on their
        // own.
        kit::sendMessage(rest, bob.account, channel.id, QStringLiteral("Пока сервиса не было"));

        // Rows are newest first, so the message sent during the outage leads.
        const QStringList expected{QStringLiteral("Пока сервиса не было"), QStringLiteral("Привет, Боб!")};
        QVERIFY(QTest::qWaitFor([&] { return ann.bodies() == expected && bob.bodies() == expected; }, 20000));
        QVERIFY(QTest::qWaitFor([&] {
            return ann.view->presenceText() == QStringLiteral("2 в чате")
                && bob.view->presenceText() == QStringLiteral("2 в чате");
        }, 20000));
        QVERIFY(ann.idsUnique());
        QVERIFY(bob.idsUnique());
        // Exactly two rows: nothing is lost or doubled by the reconnect.
        QCOMPARE(ann.view->messages()->count(), 2);
    }
};

QTEST_GUILESS_MAIN(LiveServiceTest)
#include "tst_live_service.moc"
