// The secret store when no Secret Service answers (no session bus, or a keyring that
// stays locked): reads answer "no token" within the time-out, and the session works on.

#include "client/keychainsecretstore.h"
#include "client/requestbodies.h"
#include "client/serviceclient.h"
#include "httptestserver.h"
#include "answer.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

class KeychainUnavailableTest : public QObject
{
    Q_OBJECT
private slots:
    void readsAnswerNoTokenInTime();
    void signInAndRestoreCarryOn();

private:
    // One job thread is shared by both tests, and each store is built on it, so the second test
    // runs on the thread the first one already used.
    KeychainJobThread m_jobs;
};

void KeychainUnavailableTest::readsAnswerNoTokenInTime()
{
    KeychainSecretStore store("lumetra-test-unavailable", m_jobs);
    // The limits nest: the store gives up after 1500 ms, each answer must come in under 3000 ms,
    // and the wait for any answer at all ends at 5000 ms.
    store.setTimeout(1500);
    // The token is written first, yet every read below must still answer with an empty token, so a
    // write the store could not keep is never read back.
    store.writeToken("r1");
    // A second pass checks that a read coming after a timed-out one is just as quick and just as
    // empty.
    for (int i = 0; i < 2; ++i) {
        std::optional<QString> token;
        QElapsedTimer clock;
        clock.start();
        // The answer can arrive later than this call, so the optional tells "not answered yet"
        // (nullopt) apart from "answered, no token" (empty string), and qWaitFor runs the event
        // loop until it is set.
        store.readToken(nullptr, [&](const QString &t) { token = t; });
        QVERIFY(QTest::qWaitFor([&] { return token.has_value(); }, 5000));
        QCOMPARE(*token, QString());
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
    }
}

void KeychainUnavailableTest::signInAndRestoreCarryOn()
{
    HttpTestServer server;
    KeychainSecretStore store("lumetra-test-unavailable", m_jobs);
    store.setTimeout(1500);
    ServiceClient client(server.baseUrl(), store);

    Answer<std::optional<User>> restored;
    // With no readable token, restoring ends as success with no user rather than as an error, and
    // the next check shows that no request reaches the service.
    client.restoreSession(nullptr, restored.callback());
    QVERIFY(restored.wait(5000));
    QVERIFY(restored.result().ok() && !restored.result().value());
    QVERIFY(server.requests().isEmpty());

    server.enqueue("POST", "/auth/login",
                   CannedReply::json(200, QJsonObject{{"access_token", "a1"}, {"refresh_token", "r1"}}));
    server.enqueue("GET", "/me", CannedReply::json(200, QJsonObject{{"id", "u1"}, {"username", "anna"},
                                                                     {"display_name", "A"}, {"is_admin", false},
                                                                     {"mega_admin", false}}));
    Answer<User> signedIn;
    client.signIn(SignInMode::Login, LoginBody{"a@b.c", "pw"}.toJson(), nullptr, signedIn.callback());
    QVERIFY(signedIn.wait());
    QVERIFY2(signedIn.result().ok(), why(signedIn.result()));
    // Sign-in still works even though the refresh token it gets cannot be stored.
    QVERIFY(client.signedIn());
}

QTEST_GUILESS_MAIN(KeychainUnavailableTest)
#include "tst_keychain_unavailable.moc"
