// The refresh token in a real Secret Service: run inside with_secret_service.sh, which
// gives the test its own D-Bus session and a throw-away gnome-keyring.

#include "client/keychainsecretstore.h"
#include "client/requestbodies.h"
#include "client/serviceclient.h"
#include "httptestserver.h"
#include "answer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <optional>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Reads the token through a store and waits for the answer.
QString readThrough(KeychainSecretStore &store, int waitMs = 10000)
{
    std::optional<QString> token;
    store.readToken(nullptr, [&](const QString &t) { token = t; });
    if (!QTest::qWaitFor([&] { return token.has_value(); }, waitMs))
        return QStringLiteral("<no answer>");
    return *token;
}

} // namespace

class KeychainTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_service = "lumetra-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces); }
    void storesReplacesAndRemovesTheToken();
    void changesLandInTheOrderMade();
    void readAfterTimeOutDoesNotReorderChanges();
    void sessionSurvivesARestart();
    void storeGoneWhileAJobRuns();
    void writeJustBeforeQuittingLands();
    void readAheadAnswersTheFirstRead();
    void readAheadBeforeTheApplicationStillReads();

private:
    QString m_service;
    // One per process, as in the program.
    KeychainJobThread m_jobs;
};

void KeychainTest::storesReplacesAndRemovesTheToken()
{
    KeychainSecretStore store(m_service, m_jobs);
    QCOMPARE(readThrough(store), QString()); // entry not found: no token
    store.writeToken("r1");
    QCOMPARE(readThrough(store), QString("r1"));
    store.writeToken("r2 with ünïcode");
    // A second store (another start of the program) sees the same entry.
    KeychainSecretStore other(m_service, m_jobs);
    QCOMPARE(readThrough(other), QString("r2 with ünïcode"));
    store.removeToken();
    QCOMPARE(readThrough(other), QString());
}

void KeychainTest::changesLandInTheOrderMade()
{
    KeychainSecretStore store(m_service, m_jobs);
    store.writeToken("a");
    store.writeToken("b");
    store.removeToken();
    store.writeToken("c");
    QCOMPARE(readThrough(store), QString("c"));
    store.writeToken("late");
    store.removeToken(); // sign-out right after a refresh: the removal wins
    KeychainSecretStore fresh(m_service, m_jobs);
    QTest::qWait(0);
    QCOMPARE(readThrough(store), QString());
    QCOMPARE(readThrough(fresh), QString());
}

void KeychainTest::readAfterTimeOutDoesNotReorderChanges()
{
    KeychainSecretStore store(m_service, m_jobs);
    store.writeToken("kept");
    QCOMPARE(readThrough(store), QString("kept"));

    store.setTimeout(0);
    QElapsedTimer clock;
    clock.start();
    // With no time to answer, the read counts as a failed store: no token.
    QCOMPARE(readThrough(store), QString());
    QVERIFY(clock.elapsed() < 2000);
    store.writeToken("newer");
    store.removeToken();
    store.setTimeout(10000);
    QCOMPARE(readThrough(store), QString());
}

void KeychainTest::sessionSurvivesARestart()
{
    HttpTestServer server;
    server.enqueue("POST", "/auth/login",
                   CannedReply::json(200, QJsonObject{{"access_token", "a1"}, {"refresh_token", "r1"}}));
    server.always("GET", "/me", CannedReply::json(200, QJsonObject{{"id", "u1"}, {"username", "anna"},
                                                                    {"display_name", "Анна"}, {"is_admin", false},
                                                                    {"mega_admin", false}}));
    {
        KeychainSecretStore store(m_service, m_jobs);
        ServiceClient client(server.baseUrl(), store);
        Answer<User> signedIn;
        client.signIn(SignInMode::Login, LoginBody{"anna@example.com", "pw"}.toJson(), nullptr, signedIn.callback());
        QVERIFY(signedIn.wait());
        QVERIFY2(signedIn.result().ok(), why(signedIn.result()));
        QCOMPARE(readThrough(store), QString("r1"));
    }

    // The next start restores the session with the stored token, and the new pair replaces it.
    KeychainSecretStore store(m_service, m_jobs);
    ServiceClient client(server.baseUrl(), store);
    server.enqueue("POST", "/auth/refresh",
                   CannedReply::json(200, QJsonObject{{"access_token", "a2"}, {"refresh_token", "r2"}}));
    Answer<std::optional<User>> restored;
    client.restoreSession(nullptr, restored.callback());
    QVERIFY(restored.wait(15000));
    QVERIFY2(restored.result().ok(), why(restored.result()));
    QVERIFY(restored.result().value().has_value());
    QCOMPARE(server.requests("POST", "/auth/refresh").first().json(),
             QJsonValue(QJsonObject{{"refresh_token", "r1"}}));
    QCOMPARE(readThrough(store), QString("r2"));

    server.enqueue("POST", "/auth/logout", CannedReply::noContent());
    Answer<void> out;
    client.signOut(nullptr, out.callback());
    QVERIFY(out.wait());
    QVERIFY(out.result().ok());
    KeychainSecretStore after(m_service, m_jobs);
    QCOMPARE(readThrough(after), QString());
}

void KeychainTest::storeGoneWhileAJobRuns()
{
    int answers = 0;
    {
        KeychainSecretStore store(m_service, m_jobs);
        store.writeToken("w");
        store.readToken(nullptr, [&](const QString &) { ++answers; });
        QTest::qWait(0); // the read's job starts
    }
    QTest::qWait(300);
    QCOMPARE(answers, 0);
    KeychainSecretStore again(m_service, m_jobs);
    QCOMPARE(readThrough(again), QString("w")); // the write that had started still landed
}

// Runs this test program as another program in `mode` (see main) for `service`;
// answers what it printed, or nothing when it failed.
std::optional<QString> runChild(const char *mode, const QString &service)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(mode), service);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(15000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

// A program that stores a token and ends at once: the job thread lets the write land.
void KeychainTest::writeJustBeforeQuittingLands()
{
    QVERIFY(runChild("LUMETRA_TEST_WRITE_AND_QUIT", m_service));
    KeychainSecretStore store(m_service, m_jobs);
    QCOMPARE(readThrough(store), QString("written on the way out"));
}

void KeychainTest::readAheadBeforeTheApplicationStillReads()
{
    KeychainSecretStore store(m_service, m_jobs);
    store.writeToken("early");
    QCOMPARE(readThrough(store), QString("early"));
    QCOMPARE(runChild("LUMETRA_TEST_READ_AHEAD_EARLY", m_service), std::optional<QString>("early"));
    store.removeToken();
}

void KeychainTest::readAheadAnswersTheFirstRead()
{
    {
        KeychainSecretStore store(m_service, m_jobs);
        store.writeToken("stored");
        QCOMPARE(readThrough(store), QString("stored"));
    }
    // Started before anyone asks; the first read takes its answer, whether the job
    // has ended by then or not, and later reads go to the store again.
    for (const int waitMs : {0, 300}) {
        KeychainSecretStore store(m_service, m_jobs);
        store.readAhead();
        QTest::qWait(waitMs);
        QCOMPARE(readThrough(store), QString("stored"));
        store.writeToken("stored");
        QCOMPARE(readThrough(store), QString("stored"));
    }
    // A change made before the first read drops the answer read ahead.
    KeychainSecretStore store(m_service, m_jobs);
    store.readAhead();
    QTest::qWait(300);
    store.writeToken("changed");
    QCOMPARE(readThrough(store), QString("changed"));
    store.removeToken();
}

int main(int argc, char **argv)
{
    // A program that asks to read ahead before its application object exists still
    // reads the stored token (its read simply starts later).
    if (const QString service = qEnvironmentVariable("LUMETRA_TEST_READ_AHEAD_EARLY"); !service.isEmpty()) {
        KeychainJobThread jobs;
        KeychainSecretStore store(service, jobs);
        store.readAhead();
        QThread::msleep(300); // a slow start: a job started above would have run by now
        QCoreApplication app(argc, argv);
        const QString token = readThrough(store);
        std::printf("%s\n", qPrintable(token));
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (const QString service = qEnvironmentVariable("LUMETRA_TEST_WRITE_AND_QUIT"); !service.isEmpty()) {
        KeychainJobThread jobs;
        KeychainSecretStore store(service, jobs);
        store.writeToken("written on the way out");
        return 0; // no event loop turn: only the job thread's drain lets the write finish
    }
    KeychainTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain.moc"
