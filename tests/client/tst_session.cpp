// Session operations: sign-in, registration mode, restore, sign-out and the stored
// refresh token that follows the session.

#include "client/memorysecretstore.h"
#include "client/requestbodies.h"
#include "client/serviceclient.h"
#include "httptestserver.h"
#include "answer.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Drives a ServiceClient against a local HttpTestServer with canned replies and an in-memory
// secret store, then checks which requests went out, which headers they carried, what session the
// client holds and which refresh token the store ends up with. Each test builds a fresh Fixture,
// queues replies in the order the client is expected to call the routes, starts one asynchronous
// operation, and blocks in Answer::wait until the callback delivers a result. Data-driven tests
// pair a _data method, which declares columns and rows, with a test that fetches them by name.
// kUser and pair supply the reply bodies for /me and for every route that issues tokens.
const QJsonObject kUser = {{"id", "u1"},         {"username", "anna"},  {"display_name", "Анна"},
                           {"is_admin", false},  {"mega_admin", true},  {"created_at", "ignored"}};

// Builds the token-pair body that login, register and refresh replies carry; the failedRestore row
// whose reply has only access_token shows that a reply lacking either key is rejected.
QJsonObject pair(const QString &access, const QString &refresh)
{
    return {{"access_token", access}, {"refresh_token", refresh}};
}

struct Fixture
{
    // The optional argument seeds the store with a refresh token, as if one were left from an
    // earlier run; nullopt means the store starts empty.
    explicit Fixture(std::optional<QString> stored = std::nullopt) : store(std::move(stored)) {}
    HttpTestServer server;
    MemorySecretStore store;
    // Declared after server and store so both exist when the client is built from the base URL and
    // the store.
    ServiceClient client{server.baseUrl(), store};
};

} // namespace

class SessionTest : public QObject
{
    Q_OBJECT
private slots:
    void setSessionMirrorsTheRefreshToken();
    void signIn_data();
    void signIn();
    void signInRefusedSetsNoSession();
    void signInFailingAtMeKeepsTheSession();
    void registrationMode_data();
    void registrationMode();
    void restoreWithoutTokenSendsNothing_data();
    void restoreWithoutTokenSendsNothing();
    void restoreWithExistingSessionSendsNothing();
    void restoreSignsInWithTheStoredToken();
    void restoreFailingAtMeKeepsTheNewSession();
    void failedRestore_data();
    void failedRestore();
    void signOutWithoutSession();
    void signOut_data();
    void signOut();
    void storageFailuresAreIgnored();
};

// Counts three sessionChanged emissions, one per setSession call, including the second call with
// an equal pair; setting nullptr also removes the token from the store.
void SessionTest::setSessionMirrorsTheRefreshToken()
{
    Fixture f(QString("old"));
    QSignalSpy changed(&f.client, &ServiceClient::sessionChanged);
    auto s = std::make_shared<const Session>(Session{"a", "r"});
    f.client.setSession(s);
    QCOMPARE(f.client.session(), s);
    QCOMPARE(f.store.storedToken(), QString("r"));
    // Identity, not text: an equal pair is still a new session.
    auto same = std::make_shared<const Session>(Session{"a", "r"});
    f.client.setSession(same);
    QVERIFY(f.client.session() != s);
    f.client.setSession(nullptr);
    QVERIFY(!f.client.signedIn());
    QCOMPARE(f.store.storedToken(), std::nullopt);
    QCOMPARE(changed.size(), 3);
}

void SessionTest::signIn_data()
{
    QTest::addColumn<SignInMode>("mode");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QJsonObject>("body");
    // The password's leading and trailing spaces are kept in the expected body, so the comparison
    // of the sent JSON proves the client sends it unchanged.
    QTest::newRow("login") << SignInMode::Login << "/auth/login"
                           << LoginBody{"anna@example.com", " secret pw "}.toJson();
    QTest::newRow("register") << SignInMode::Register << "/auth/register"
                              << RegisterBody{"anna@example.com", "0123456789", "anna", "Анна", ""}.toJson();
}

void SessionTest::signIn()
{
    QFETCH(SignInMode, mode);
    QFETCH(QString, route);
    QFETCH(QJsonObject, body);

    Fixture f;
    // Queued in call order: first the token route for the mode, then /me, which must use the
    // access token from the first reply.
    f.server.enqueue("POST", route, CannedReply::json(200, pair("a1", "r1")));
    f.server.enqueue("GET", "/me", CannedReply::json(200, kUser));
    Answer<User> answer;
    f.client.signIn(mode, body, nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY2(answer.result().ok(), why(answer.result()));
    QCOMPARE(answer.result()->id, QString("u1"));
    QCOMPARE(answer.result()->displayName, QString("Анна"));
    // kUser sets mega_admin true but is_admin false, so this check tells the two flags apart.
    QVERIFY(answer.result()->megaAdmin);

    const auto sent = f.server.requests();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].route, route);
    QCOMPARE(sent[0].json(), QJsonValue(body));
    QVERIFY(!sent[0].hasHeader("Authorization"));
    QCOMPARE(sent[1].route, QString("/me"));
    // Proves the access token from the sign-in reply is attached at once, before the caller sees a
    // result.
    QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer a1"));
    QCOMPARE(f.client.session()->refreshToken, QString("r1"));
    QCOMPARE(f.store.storedToken(), QString("r1"));
}

void SessionTest::signInRefusedSetsNoSession()
{
    Fixture f;
    f.server.enqueue("POST", "/auth/login", CannedReply::error(401, "invalid_credentials"));
    Answer<User> answer;
    f.client.signIn(SignInMode::Login, LoginBody{"a@b.c", "x"}.toJson(), nullptr, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.result().error().status(), 401);
    QCOMPARE(answer.result().error().message(), QString("Неверный email или пароль, либо сессия истекла."));
    QVERIFY(!f.client.signedIn());
    QCOMPARE(f.store.storedToken(), std::nullopt);
    // A 401 from a sign-in route goes straight to the callback with the fixed 401 message; no
    // refresh is tried.
    QVERIFY(f.server.requests("POST", "/auth/refresh").isEmpty()); // sign-in is never refreshed
}

void SessionTest::signInFailingAtMeKeepsTheSession()
{
    // Login succeeds but /me answers 503: the callback gets the error while the new session and
    // stored token remain, so the caller is signed in despite a failed result.
    Fixture f;
    f.server.enqueue("POST", "/auth/login", CannedReply::json(200, pair("a1", "r1")));
    f.server.enqueue("GET", "/me", CannedReply::error(503, "service_unavailable"));
    Answer<User> answer;
    f.client.signIn(SignInMode::Login, LoginBody{"a@b.c", "x"}.toJson(), nullptr, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.result().error().message(), QString("Сервис временно недоступен."));
    QVERIFY(f.client.signedIn());
    QCOMPARE(f.store.storedToken(), QString("r1"));
}

void SessionTest::registrationMode_data()
{
    QTest::addColumn<CannedReply>("reply");
    QTest::addColumn<QString>("outcome"); // "true", "false", or the start of the error text
    QTest::newRow("required") << CannedReply::json(200, QJsonObject{{"code_required", true}}) << "true";
    // The extra key x is ignored; only code_required decides the outcome.
    QTest::newRow("open") << CannedReply::json(200, QJsonObject{{"code_required", false}, {"x", 1}}) << "false";
    // A non-boolean code_required is treated like a missing key and yields the invalid-reply
    // message.
    QTest::newRow("wrong type") << CannedReply::json(200, QJsonObject{{"code_required", "yes"}})
                                << "Некорректный ответ сервиса";
    QTest::newRow("missing") << CannedReply::json(200, QJsonObject{}) << "Некорректный ответ сервиса";
    QTest::newRow("rate limited") << CannedReply::error(429, "rate_limited") << "Слишком много попыток";
}

void SessionTest::registrationMode()
{
    QFETCH(CannedReply, reply);
    QFETCH(QString, outcome);
    Fixture f;
    // A session is set only so the final check can show this route still goes without an
    // Authorization header.
    f.client.setSession(std::make_shared<const Session>(Session{"a", "r"}));
    f.server.enqueue("GET", "/auth/register", reply);
    Answer<bool> answer;
    f.client.fetchRegistrationMode(nullptr, answer.callback());
    QVERIFY(answer.wait());
    const QString got = answer.result().ok() ? (answer.result().value() ? "true" : "false")
                                             : answer.result().error().message();
    // startsWith lets error rows name just the start of the message, while "true" and "false"
    // match exactly.
    QVERIFY2(got.startsWith(outcome), qPrintable(got));
    QVERIFY(!f.server.requests().first().hasHeader("Authorization"));
}

void SessionTest::restoreWithoutTokenSendsNothing_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("failing");
    QTest::newRow("nothing stored") << std::optional<QString>() << false;
    // The store holds r1 but fails when read, so restore behaves as if nothing were stored: it
    // succeeds with no user and sends no request.
    QTest::newRow("store unreachable") << std::optional<QString>("r1") << true;
}

void SessionTest::restoreWithoutTokenSendsNothing()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, failing);
    Fixture f(stored);
    f.store.setFailing(failing);
    Answer<std::optional<User>> answer;
    f.client.restoreSession(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.result().ok());
    QVERIFY(!answer.result().value().has_value());
    QVERIFY(!f.client.signedIn());
    QVERIFY(f.server.requests().isEmpty());
}

void SessionTest::restoreWithExistingSessionSendsNothing()
{
    // The stored token differs from the live session's; restore leaves the session untouched and
    // returns success with an empty optional.
    Fixture f(QString("r-stored"));
    auto s = std::make_shared<const Session>(Session{"a", "r"});
    f.client.setSession(s);
    Answer<std::optional<User>> answer;
    f.client.restoreSession(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.result().ok() && !answer.result().value());
    QCOMPARE(f.client.session(), s);
    QVERIFY(f.server.requests().isEmpty());
}

void SessionTest::restoreSignsInWithTheStoredToken()
{
    Fixture f(QString("r1"));
    // Restore sends the stored r1 in the refresh body without Authorization, then calls /me with
    // a2, and the store is rotated to r2.
    f.server.enqueue("POST", "/auth/refresh", CannedReply::json(200, pair("a2", "r2")));
    f.server.enqueue("GET", "/me", CannedReply::json(200, kUser));
    Answer<std::optional<User>> answer;
    f.client.restoreSession(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY2(answer.result().ok(), why(answer.result()));
    QCOMPARE(answer.result().value()->username, QString("anna"));
    const auto sent = f.server.requests();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].json(), QJsonValue(QJsonObject{{"refresh_token", "r1"}}));
    QVERIFY(!sent[0].hasHeader("Authorization"));
    QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer a2"));
    QCOMPARE(f.store.storedToken(), QString("r2"));
}

void SessionTest::restoreFailingAtMeKeepsTheNewSession()
{
    // Refresh succeeds, then /me fails: the error reaches the caller, but the rotated session
    // a2/r2 is kept.
    Fixture f(QString("r1"));
    f.server.enqueue("POST", "/auth/refresh", CannedReply::json(200, pair("a2", "r2")));
    f.server.enqueue("GET", "/me", CannedReply::error(503, "service_unavailable"));
    Answer<std::optional<User>> answer;
    f.client.restoreSession(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.result().error().message(), QString("Сервис временно недоступен."));
    QVERIFY(f.client.signedIn());
    QCOMPARE(f.client.session()->accessToken, QString("a2"));
    QCOMPARE(f.store.storedToken(), QString("r2"));
}

void SessionTest::failedRestore_data()
{
    QTest::addColumn<CannedReply>("refresh"); // hang-up: the service is gone
    QTest::addColumn<std::optional<QString>>("storedAfter");
    QTest::addColumn<QString>("message"); // empty: a platform error

    // Only the 401 row clears the stored token; the 500, hang-up and malformed-pair rows keep r1
    // in the store.
    QTest::newRow("refresh 401") << CannedReply::error(401, "invalid_credentials") << std::optional<QString>()
                                 << "Неверный email или пароль, либо сессия истекла.";
    // An empty 500 body still yields an API error whose message includes the status.
    QTest::newRow("refresh 500") << CannedReply::text(500, "") << std::optional<QString>("r1") << "Ошибка API (500).";
    QTest::newRow("refresh unreachable") << CannedReply::hangingUp() << std::optional<QString>("r1") << "";
    // A 200 reply without refresh_token fails as a non-API error, so its message column is empty.
    QTest::newRow("refresh not a token pair") << CannedReply::json(200, QJsonObject{{"access_token", "a"}})
                                              << std::optional<QString>("r1") << "";
}

void SessionTest::failedRestore()
{
    QFETCH(CannedReply, refresh);
    QFETCH(std::optional<QString>, storedAfter);
    QFETCH(QString, message);

    Fixture f(QString("r1"));
    // Hang-up rows close the server instead of queueing a reply, so the refresh fails at the
    // network level.
    if (refresh.hangUp)
        f.server.close();
    else
        f.server.enqueue("POST", "/auth/refresh", refresh);
    QSignalSpy changed(&f.client, &ServiceClient::sessionChanged);
    Answer<std::optional<User>> answer;
    f.client.restoreSession(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    // An API error is expected exactly when the row gives a message.
    QCOMPARE(answer.result().error().isApiError(), !message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(answer.result().error().message(), message);
    QVERIFY(!f.client.signedIn());
    QCOMPARE(f.store.storedToken(), storedAfter);
    // No failing row may reach /me, because the failure stops restore before the user lookup.
    QVERIFY(f.server.requests("GET", "/me").isEmpty());
    QVERIFY(changed.size() >= 2); // provisional session set, then cleared
}

void SessionTest::signOutWithoutSession()
{
    // With no session, sign-out sends nothing and succeeds, yet still clears the left-over stored
    // token.
    Fixture f(QString("left-over"));
    Answer<void> answer;
    f.client.signOut(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY2(answer.result().ok(), why(answer.result()));
    QCOMPARE(f.store.storedToken(), std::nullopt);
    QVERIFY(f.server.requests().isEmpty());
}

void SessionTest::signOut_data()
{
    QTest::addColumn<CannedReply>("logout");
    QTest::addColumn<bool>("ok");
    QTest::newRow("204") << CannedReply::noContent() << true;
    QTest::newRow("200 JSON") << CannedReply::json(200, QJsonObject{}) << true;
    // 401 and a failed refresh: the session is over anyway.
    QTest::newRow("401") << CannedReply::error(401, "invalid_credentials") << true;
    // A 500 or 403 makes sign-out fail and leaves both the session and the stored token as they
    // were.
    QTest::newRow("500") << CannedReply::text(500, "") << false;
    QTest::newRow("forbidden") << CannedReply::error(403, "forbidden") << false;
}

void SessionTest::signOut()
{
    QFETCH(CannedReply, logout);
    QFETCH(bool, ok);
    Fixture f;
    auto s = std::make_shared<const Session>(Session{"a1", "r1"});
    f.client.setSession(s);
    // always answers every matching request with the same reply, so repeated logout or refresh
    // attempts are all covered; refresh always returns 401, so no attempt can yield a new session.
    f.server.always("POST", "/auth/logout", logout);
    f.server.always("POST", "/auth/refresh", CannedReply::error(401, "invalid_credentials"));
    Answer<void> answer;
    f.client.signOut(nullptr, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.result().ok(), ok);
    // The logout request carries the access token of the session set above.
    QCOMPARE(f.server.requests("POST", "/auth/logout").first().header("Authorization"), QByteArray("Bearer a1"));
    if (ok) {
        QVERIFY(!f.client.signedIn());
        QCOMPARE(f.store.storedToken(), std::nullopt);
    } else {
        QCOMPARE(f.client.session(), s);
        QCOMPARE(f.store.storedToken(), QString("r1"));
    }
}

void SessionTest::storageFailuresAreIgnored()
{
    // The store starts with r0 and fails every read and write; sign-in and sign-out must still
    // succeed, so the store keeps r0 throughout.
    Fixture f(QString("r0"));
    f.store.setFailing(true);
    f.server.enqueue("POST", "/auth/login", CannedReply::json(200, pair("a1", "r1")));
    f.server.enqueue("GET", "/me", CannedReply::json(200, kUser));
    Answer<User> in;
    f.client.signIn(SignInMode::Login, LoginBody{"a@b.c", "x"}.toJson(), nullptr, in.callback());
    QVERIFY(in.wait());
    QVERIFY(in.result().ok());
    QVERIFY(f.client.signedIn());
    f.server.enqueue("POST", "/auth/logout", CannedReply::noContent());
    Answer<void> out;
    f.client.signOut(nullptr, out.callback());
    QVERIFY(out.wait());
    QVERIFY(out.result().ok());
    QVERIFY(!f.client.signedIn());
    QCOMPARE(f.store.storedToken(), QString("r0")); // the failing store kept what it had
}

QTEST_GUILESS_MAIN(SessionTest)
#include "tst_session.moc"
