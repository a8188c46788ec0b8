// The request path: error mapping, bodies, headers, the shared refresh and its session
// checks, and the base URL rule, against a scripted service on 127.0.0.1.

#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "client/serviceurl.h"
#include "httptestserver.h"
#include "answer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

struct Fixture
{
    HttpTestServer server;
    MemorySecretStore store;
    // Members are initialized in the order they are declared, so server and store must come before
    // the client that uses them. They are destroyed in reverse order, so the client goes first.
    ServiceClient client{server.baseUrl(), store};

    SessionPtr setSession(const QString &access, const QString &refresh)
    {
        // The pointer is returned so that tests can check later whether the client still holds
        // this very session object.
        auto session = std::make_shared<const Session>(Session{access, refresh});
        client.setSession(session);
        return session;
    }
    QJsonObject pair(const QString &access, const QString &refresh)
    {
        // This builds the body of a successful refresh or login answer.
        return {{"access_token", access}, {"refresh_token", refresh}};
    }
};

} // namespace

class RequestTest : public QObject
{
    Q_OBJECT
private slots:
    void failedAnswersBecomeApiErrors_data();
    void failedAnswersBecomeApiErrors();
    void successBodies_data();
    void successBodies();
    void sendRawSendsOnlyTheGivenHeaders_data();
    void sendRawSendsOnlyTheGivenHeaders();
    void requestCarriesTheAccessTokenPathAndQuery();
    void noSessionFailsWithoutSending();
    void connectionRefusedIsAPlatformError();
    void cutConnectionIsAPlatformError_data();
    void cutConnectionIsAPlatformError();
    void concurrentUnauthorizedShareOneRefresh();
    void refreshAnswered401EndsTheSession();
    void refreshThatCannotConnectKeepsTheSession();
    void lateRefreshNeverOverwritesANewerSession_data();
    void lateRefreshNeverOverwritesANewerSession();
    void unauthorizedAfterSessionReplacedRetriesWithoutRefresh();
    void retriedRequestIsNotRefreshedAgain();
    void answerIsDroppedWhenItsOwnerIsGone();
    void destroyingTheClientDropsRunningRequests();
    void typedRequests();
    void baseUrlRule_data();
    void baseUrlRule();
    void trailingSlashGivesNoDoubleSlash();
    void socketUrl_data();
    void socketUrl();
};

void RequestTest::failedAnswersBecomeApiErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // Each known error code maps to a fixed message; the status shown with it is the one a service
    // would send for it.
    const QList<std::tuple<const char *, int, QString>> codes = {
        {"invalid_credentials", 401, "Неверный email или пароль, либо сессия истекла."},
        {"invalid_registration", 400, "Проверьте данные регистрации."},
        {"registration_code_required", 400, "Введите код тестера."},
        {"invalid_registration_code", 400, "Код тестера неверен или уже использован."},
        {"account_already_exists", 409, "Этот email или логин уже используется."},
        {"rate_limited", 429, "Слишком много попыток. Повторите через минуту."},
        {"invalid_input", 422, "Проверьте введённые данные."},
        {"not_found", 404, "Объект недоступен или срок приглашения истёк."},
        {"forbidden", 403, "Недостаточно прав для этого действия."},
        {"limit_reached", 409, "Достигнут лимит. Удалите лишнее и попробуйте снова."},
        {"owner_must_transfer", 409, "Перед выходом передайте право владения."},
        {"service_unavailable", 503, "Сервис временно недоступен."},
    };
    for (const auto &[code, status, message] : codes)
        QTest::newRow(code) << status << (QByteArray(R"({"code":")") + code + R"("})") << message;

    // Without a usable text code the message falls back to the generic form with the status. That
    // covers an empty body, no code, an unlisted code, a non-text or null code, HTML, and an
    // array.
    QTest::newRow("403 empty body") << 403 << QByteArray() << "Ошибка API (403).";
    QTest::newRow("502 no code") << 502 << QByteArray(R"({"error":"bad gateway"})") << "Ошибка API (502).";
    QTest::newRow("unlisted code") << 400 << QByteArray(R"({"code":"teapot"})") << "Ошибка API (400).";
    QTest::newRow("code not text") << 400 << QByteArray(R"({"code":403})") << "Ошибка API (400).";
    QTest::newRow("code null") << 409 << QByteArray(R"({"code":null})") << "Ошибка API (409).";
    QTest::newRow("html body") << 500 << QByteArray("<html>oops</html>") << "Ошибка API (500).";
    QTest::newRow("array body") << 400 << QByteArray(R"(["forbidden"])") << "Ошибка API (400).";
    // The code is found among other fields.
    QTest::newRow("code with other fields") << 403
        << QByteArray(R"({"message":"x","code":"forbidden","extra":[1]})") << "Недостаточно прав для этого действия.";
    // Any status outside 2xx is a failure, 304 included.
    QTest::newRow("3xx is not success") << 304 << QByteArray() << "Ошибка API (304).";
}

void RequestTest::failedAnswersBecomeApiErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);

    Fixture f;
    f.setSession("a1", "r1");
    // A 401 is refreshed first; the refresh and the retry answer the same way.
    f.server.always("GET", "/x", CannedReply::text(status, body));
    // For the 401 row the refresh also fails with 401, so the request ends with that answer. Rows
    // with other statuses never reach the refresh.
    f.server.always("POST", "/auth/refresh", CannedReply::text(status, body));
    Answer<QJsonValue> answer;
    f.client.get("/x", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    const Error &error = answer.result().error();
    QVERIFY(error.isApiError());
    QCOMPARE(error.status(), status);
    QCOMPARE(error.message(), message);

    // raiseForStatus alone maps the same answer the same way.
    const auto direct = ServiceClient::raiseForStatus({status, body});
    QVERIFY(direct.has_value());
    QCOMPARE(direct->message(), message);
}

void RequestTest::successBodies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QJsonValue>("expected");

    // 204 succeeds with Undefined, but 200 with an empty body is a parse failure. An empty body is
    // therefore accepted only for 204.
    QTest::newRow("204") << 204 << QByteArray() << true << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("200 empty") << 200 << QByteArray() << false << QJsonValue();
    QTest::newRow("200 object") << 200 << QByteArray(R"({"a":1})") << true << QJsonValue(QJsonObject{{"a", 1}});
    QTest::newRow("201 array") << 201 << QByteArray(R"([1,"2"])") << true << QJsonValue(QJsonArray{1, "2"});
    QTest::newRow("200 not JSON") << 200 << QByteArray("ok") << false << QJsonValue();
    QTest::newRow("200 truncated") << 200 << QByteArray(R"({"a":)") << false << QJsonValue();
}

void RequestTest::successBodies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QJsonValue, expected);

    Fixture f;
    f.setSession("a1", "r1");
    f.server.enqueue("DELETE", "/thing", CannedReply::text(status, body));
    Answer<QJsonValue> answer;
    f.client.request("/thing", "DELETE", QJsonValue::Undefined, nullptr, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.result().ok(), ok);
    if (ok) {
        QCOMPARE(answer.result().value(), expected);
    } else {
        // The platform's own parse error: no status, a message of its own.
        QVERIFY(!answer.result().error().isApiError());
        QVERIFY(!answer.result().error().message().isEmpty());
    }
}

void RequestTest::sendRawSendsOnlyTheGivenHeaders_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("token");

    QTest::newRow("body and token") << QByteArray("PATCH") << QJsonValue(QJsonObject{{"name", "Ёж"}}) << "tok";
    QTest::newRow("no body, token") << QByteArray("DELETE") << QJsonValue(QJsonValue::Undefined) << "tok";
    QTest::newRow("body, no token") << QByteArray("POST") << QJsonValue(QJsonArray{1, 2}) << "";
    QTest::newRow("nothing") << QByteArray("GET") << QJsonValue(QJsonValue::Undefined) << "";
}

void RequestTest::sendRawSendsOnlyTheGivenHeaders()
{
    QFETCH(QByteArray, method);
    QFETCH(QJsonValue, body);
    QFETCH(QString, token);

    Fixture f;
    // sendRaw does not judge the status: 418 comes back as a successful RawAnswer with its body.
    f.server.enqueue(method, "/raw", CannedReply::text(418, "raw"));
    Answer<RawAnswer> answer;
    f.client.sendRaw("/raw", method, body, token, nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.result().ok());
    QCOMPARE(answer.result()->status, 418); // any status is an answer, not an error
    QCOMPARE(answer.result()->body, QByteArray("raw"));

    const auto requests = f.server.requests(method, "/raw");
    QCOMPARE(requests.size(), 1);
    const RecordedRequest &r = requests.first();
    // Content-Type is sent only when there is a body, and Authorization only when the token is not
    // empty.
    QCOMPARE(r.hasHeader("Content-Type"), !body.isUndefined());
    QCOMPARE(r.hasHeader("Authorization"), !token.isEmpty());
    if (!body.isUndefined()) {
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.json(), body);
    } else {
        QVERIFY(r.body.isEmpty());
    }
    if (!token.isEmpty())
        QCOMPARE(r.header("Authorization"), "Bearer " + token.toUtf8());
    // Nothing is revalidated from a cache, and no cookies are kept.
    for (const char *header : {"If-None-Match", "If-Modified-Since", "Cookie"})
        QVERIFY2(!r.hasHeader(header), header);
}

void RequestTest::requestCarriesTheAccessTokenPathAndQuery()
{
    Fixture f;
    f.setSession("access-1", "refresh-1");
    f.server.enqueue("GET", "/channels/c1/messages", CannedReply::json(200, QJsonObject{}));
    Answer<QJsonValue> answer;
    // The path passed in may carry its own query. The server records the base path (/api/v1) plus
    // the route as the path, and the query separately.
    f.client.get("/channels/c1/messages?before=42&q=a+b", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.result().ok());
    const auto r = f.server.requests("GET", "/channels/c1/messages");
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.first().path, QString("/api/v1/channels/c1/messages"));
    QCOMPARE(r.first().query, QString("before=42&q=a+b"));
    QCOMPARE(r.first().header("Authorization"), QByteArray("Bearer access-1"));
}

void RequestTest::noSessionFailsWithoutSending()
{
    Fixture f;
    Answer<QJsonValue> answer;
    // No session means no network: the call fails with 401 and a sign-in message.
    f.client.request("/communities", "POST", QJsonObject{{"name", "x"}}, nullptr, answer.callback());
    // The callback is never run inside the call itself, only later from the event loop.
    QCOMPARE(answer.count(), 0); // never answered inside the call
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    QCOMPARE(answer.result().error().status(), 401);
    QCOMPARE(answer.result().error().message(), QString("Войдите в аккаунт."));
    QVERIFY(f.server.requests().isEmpty());
}

void RequestTest::connectionRefusedIsAPlatformError()
{
    Fixture f;
    f.setSession("a1", "r1");
    // With the port closed the connection is refused, which gives an error with no status.
    f.server.close();
    Answer<QJsonValue> answer;
    f.client.get("/me", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    QVERIFY(!answer.result().error().isApiError());
    QVERIFY(!answer.result().error().status().has_value());
    QVERIFY(!answer.result().error().message().isEmpty());
}

void RequestTest::cutConnectionIsAPlatformError_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QJsonValue>("body");
    QTest::newRow("POST") << QByteArray("POST") << QJsonValue(QJsonObject{{"body", "hi"}});
    QTest::newRow("PATCH") << QByteArray("PATCH") << QJsonValue(QJsonObject{{"body", "hi"}});
    QTest::newRow("DELETE") << QByteArray("DELETE") << QJsonValue(QJsonValue::Undefined);
}

void RequestTest::cutConnectionIsAPlatformError()
{
    QFETCH(QByteArray, method);
    QFETCH(QJsonValue, body);
    Fixture f;
    f.setSession("a1", "r1");
    // The server drops the connection without answering; there is no 401, so no refresh may
    // follow.
    f.server.always(method, "/channels/c/messages", CannedReply::hangingUp());
    Answer<QJsonValue> answer;
    f.client.request("/channels/c/messages", method, body, nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    QVERIFY(!answer.result().error().isApiError());
    QVERIFY(!answer.result().error().message().isEmpty());
    // Qt's HTTP layer itself sends a request once more when the connection closes before
    // any answer byte; the client adds no retry of its own on top of that.
    QVERIFY(f.server.requests(method, "/channels/c/messages").size() <= 2);
    QVERIFY(f.server.requests("POST", "/auth/refresh").isEmpty());
}

void RequestTest::concurrentUnauthorizedShareOneRefresh()
{
    Fixture f;
    const SessionPtr old = f.setSession("a1", "r1");

    // The three calls are answered 401 together, once all three are in; their second
    // sending is answered by the route's handler.
    QList<Responder> held;
    const QStringList routes = {"/a", "/b", "/c"};
    for (const QString &route : routes) {
        // The first three requests carry a1 and are held. When the third one arrives, all three
        // get 401 at once, so the client sees them together. Their retries carry a2 and get the
        // route back.
        f.server.handle("GET", route, [&, route](const RecordedRequest &r, Responder answer) {
            if (r.header("Authorization") == "Bearer a2") {
                answer.reply(CannedReply::json(200, QJsonObject{{"route", route}}));
                return;
            }
            held.append(answer);
            if (held.size() == 3) {
                for (const Responder &h : held)
                    h.reply(CannedReply::error(401, "invalid_credentials"));
            }
        });
    }
    // The refresh answers 100 ms late, so all three 401s are handled while it is still running.
    f.server.enqueue("POST", "/auth/refresh", CannedReply::json(200, f.pair("a2", "r2")).delayed(100));

    QList<Answer<QJsonValue>> answers(3);
    for (int i = 0; i < 3; ++i)
        f.client.get(routes[i], nullptr, answers[i].callback());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(answers[i].wait());
        QVERIFY2(answers[i].result().ok(), why(answers[i].result()));
        QCOMPARE(answers[i].result()->toObject().value("route").toString(), routes[i]);
    }

    const auto refreshes = f.server.requests("POST", "/auth/refresh");
    // One refresh serves all three requests. It sends only the old refresh token and no
    // Authorization header.
    QCOMPARE(refreshes.size(), 1);
    QCOMPARE(refreshes.first().json(), QJsonValue(QJsonObject{{"refresh_token", "r1"}}));
    QVERIFY(!refreshes.first().hasHeader("Authorization"));
    for (const QString &route : routes) {
        const auto sent = f.server.requests("GET", route);
        // Each route is sent twice, first with the old access token and then with the new one.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer a1"));
        QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer a2"));
    }
    // A successful refresh installs a new session object and stores the new refresh token.
    QVERIFY(f.client.session() != old);
    QCOMPARE(f.client.session()->accessToken, QString("a2"));
    QCOMPARE(f.store.storedToken(), QString("r2"));
}

void RequestTest::refreshAnswered401EndsTheSession()
{
    Fixture f;
    f.setSession("a1", "r1");
    f.server.always("GET", "/x", CannedReply::error(401, "invalid_credentials"));
    f.server.enqueue("POST", "/auth/refresh", CannedReply::error(401, "invalid_credentials"));
    Answer<QJsonValue> answer;
    f.client.get("/x", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    QCOMPARE(answer.result().error().status(), 401);
    QCOMPARE(answer.result().error().message(), QString("Неверный email или пароль, либо сессия истекла."));
    // A refresh refused with 401 signs the client out and clears the stored token, and the
    // original request is not sent again.
    QVERIFY(!f.client.signedIn());
    QCOMPARE(f.store.storedToken(), std::nullopt);
    QCOMPARE(f.server.requests("GET", "/x").size(), 1); // not sent again
}

void RequestTest::refreshThatCannotConnectKeepsTheSession()
{
    Fixture f;
    const SessionPtr session = f.setSession("a1", "r1");
    // The service answers 401 and then goes away: the refresh finds nobody listening.
    f.server.handle("GET", "/x", [&](const RecordedRequest &, Responder answer) {
        answer.reply(CannedReply::error(401, "invalid_credentials"));
        // The server closes right after the 401, so the refresh cannot connect and is never
        // recorded.
        f.server.close();
    });
    Answer<QJsonValue> answer;
    f.client.get("/x", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(!answer.result().ok());
    QVERIFY(!answer.result().error().isApiError());
    QVERIFY(f.server.requests("POST", "/auth/refresh").isEmpty());
    // A refresh that fails for network reasons keeps the same session object and the stored token.
    QCOMPARE(f.client.session(), session);
    QCOMPARE(f.store.storedToken(), QString("r1"));
}

void RequestTest::lateRefreshNeverOverwritesANewerSession_data()
{
    QTest::addColumn<bool>("refreshSucceeds");
    QTest::addColumn<bool>("signInMeanwhile"); // otherwise signed out meanwhile

    QTest::newRow("new pair, replaced by sign-in") << true << true;
    QTest::newRow("new pair, cleared by sign-out") << true << false;
    QTest::newRow("401, replaced by sign-in") << false << true;
    QTest::newRow("401, cleared by sign-out") << false << false;
}

void RequestTest::lateRefreshNeverOverwritesANewerSession()
{
    QFETCH(bool, refreshSucceeds);
    QFETCH(bool, signInMeanwhile);

    Fixture f;
    f.setSession("a1", "r1");
    f.server.handle("GET", "/x", [](const RecordedRequest &r, Responder answer) {
        // Only a1 gets 401; any other token gets 200, so a retry with a newer session succeeds.
        answer.reply(r.header("Authorization") == "Bearer a1" ? CannedReply::error(401, "invalid_credentials")
                                                              : CannedReply::json(200, QJsonObject{{"ok", true}}));
    });
    Responder refresh;
    // The refresh is held, so the test decides when it answers, after the session has changed.
    f.server.handle("POST", "/auth/refresh", [&](const RecordedRequest &, Responder answer) { refresh = answer; });

    Answer<QJsonValue> answer;
    f.client.get("/x", nullptr, answer.callback());
    // The test waits until the refresh has arrived and only then changes the session.
    QTRY_COMPARE(f.server.requests("POST", "/auth/refresh").size(), 1);

    SessionPtr newer;
    if (signInMeanwhile)
        newer = f.setSession("n1", "nr1");
    else
        f.client.setSession(nullptr);

    refresh.reply(refreshSucceeds ? CannedReply::json(200, f.pair("a2", "r2"))
                                  : CannedReply::error(401, "invalid_credentials"));
    QVERIFY(answer.wait());

    // Whatever the refresh answers, the newer session stays in place (null after sign-out), and so
    // does its stored token.
    QCOMPARE(f.client.session(), newer);
    QCOMPARE(f.store.storedToken(), signInMeanwhile ? std::optional<QString>("nr1") : std::nullopt);
    // A refused refresh gives its own error. A good pair after a new sign-in lets the retry go out
    // with the new session's token. A good pair after sign-out ends with "session expired" and no
    // retry.
    if (!refreshSucceeds) {
        QCOMPARE(answer.result().error().message(), QString("Неверный email или пароль, либо сессия истекла."));
    } else if (signInMeanwhile) {
        QVERIFY(answer.result().ok());
        QCOMPARE(f.server.requests("GET", "/x").last().header("Authorization"), QByteArray("Bearer n1"));
    } else {
        QCOMPARE(answer.result().error().status(), 401);
        QCOMPARE(answer.result().error().message(), QString("Сессия истекла. Войдите снова."));
        QCOMPARE(f.server.requests("GET", "/x").size(), 1);
    }
}

void RequestTest::unauthorizedAfterSessionReplacedRetriesWithoutRefresh()
{
    Fixture f;
    f.setSession("a1", "r1");
    Responder first;
    f.server.handle("GET", "/x", [&](const RecordedRequest &r, Responder answer) {
        // The a1 request is held until the session has been replaced by b1.
        if (r.header("Authorization") == "Bearer a1")
            first = answer;
        else
            answer.reply(CannedReply::json(200, QJsonObject{}));
    });
    Answer<QJsonValue> answer;
    f.client.get("/x", nullptr, answer.callback());
    QTRY_VERIFY(!f.server.requests("GET", "/x").isEmpty());
    f.setSession("b1", "rb1");
    // The 401 answers a token that is no longer current, so the client retries with b1 and needs
    // no refresh.
    first.reply(CannedReply::error(401, "invalid_credentials"));
    QVERIFY(answer.wait());
    QVERIFY(answer.result().ok());
    QVERIFY(f.server.requests("POST", "/auth/refresh").isEmpty());
    QCOMPARE(f.server.requests("GET", "/x").last().header("Authorization"), QByteArray("Bearer b1"));
}

void RequestTest::retriedRequestIsNotRefreshedAgain()
{
    Fixture f;
    f.setSession("a1", "r1");
    // Every GET gets 401, and the refresh always succeeds. After one refresh and one retry, the
    // second 401 is returned with its own code's message.
    f.server.always("GET", "/x", CannedReply::error(401, "forbidden"));
    f.server.always("POST", "/auth/refresh", CannedReply::json(200, f.pair("a2", "r2")));
    Answer<QJsonValue> answer;
    f.client.get("/x", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QCOMPARE(answer.result().error().status(), 401);
    QCOMPARE(answer.result().error().message(), QString("Недостаточно прав для этого действия."));
    QCOMPARE(f.server.requests("GET", "/x").size(), 2);
    QCOMPARE(f.server.requests("POST", "/auth/refresh").size(), 1);
    // The failed retry does not undo the refresh, and a2 stays.
    QCOMPARE(f.client.session()->accessToken, QString("a2")); // the refreshed pair stays
}

void RequestTest::answerIsDroppedWhenItsOwnerIsGone()
{
    Fixture f;
    f.setSession("a1", "r1");
    // /slow answers after 30 ms, while /slower at 150 ms keeps the test waiting long enough for
    // /slow's answer to arrive.
    f.server.enqueue("GET", "/slow", CannedReply::json(200, QJsonObject{}).delayed(30));
    f.server.enqueue("GET", "/slower", CannedReply::json(200, QJsonObject{}).delayed(150));

    auto *owner = new QObject;
    Answer<QJsonValue> dropped;
    f.client.get("/slow", owner, dropped.callback());
    Answer<QJsonValue> kept;
    QObject keeper;
    f.client.get("/slower", &keeper, kept.callback());
    // The owner is deleted while its request is in flight; the request still reaches the server,
    // but its callback never runs.
    delete owner;

    QVERIFY(kept.wait());
    QVERIFY(kept.result().ok());
    QCOMPARE(f.server.requests("GET", "/slow").size(), 1);
    QCOMPARE(dropped.count(), 0);
}

void RequestTest::destroyingTheClientDropsRunningRequests()
{
    HttpTestServer server;
    MemorySecretStore store;
    Answer<QJsonValue> answer;
    {
        // The client lives only in this block and is destroyed while the reply is held back for 50
        // ms.
        ServiceClient client(server.baseUrl(), store);
        client.setSession(std::make_shared<const Session>(Session{"a", "r"}));
        server.enqueue("GET", "/x", CannedReply::json(200, QJsonObject{}).delayed(50));
        client.get("/x", nullptr, answer.callback());
        QTRY_COMPARE(server.requests().size(), 1);
    }
    // Waiting 120 ms, longer than the 50 ms delay, shows that the answer never reaches the
    // callback.
    QTest::qWait(120);
    QCOMPARE(answer.count(), 0);
}

void RequestTest::typedRequests()
{
    Fixture f;
    f.setSession("a1", "r1");
    const QJsonArray communities = {
        QJsonObject{{"id", "c1"}, {"name", "Друзья"}, {"description", ""}, {"role", "owner"}, {"extra", 1}},
        QJsonObject{{"id", "c2"}, {"name", "Игры"}, {"description", "d"}, {"role", "member"}},
    };
    f.server.enqueue("GET", "/communities", CannedReply::json(200, communities));
    Answer<QList<Community>> good;
    // requestAs parses the body into the given type and ignores extra fields such as "extra".
    f.client.requestAs<QList<Community>>("/communities", "GET", QJsonValue::Undefined, nullptr, good.callback());
    QVERIFY(good.wait());
    QVERIFY(good.result().ok());
    QCOMPARE(good.result()->size(), 2);
    QCOMPARE(good.result()->at(0).name, QString("Друзья"));
    QCOMPARE(good.result()->at(0).role, Role::Owner);
    QCOMPARE(good.result()->at(1).id, QString("c2"));

    QJsonArray broken = communities;
    // A bad element fails the whole list with a parse error, not an API error, and its index
    // appears in the message.
    broken[1] = QJsonObject{{"id", 7}, {"name", "x"}, {"description", ""}, {"role", "member"}};
    f.server.enqueue("GET", "/communities", CannedReply::json(200, broken));
    Answer<QList<Community>> bad;
    f.client.requestAs<QList<Community>>("/communities", "GET", QJsonValue::Undefined, nullptr, bad.callback());
    QVERIFY(bad.wait());
    QVERIFY(!bad.result().ok());
    QVERIFY(!bad.result().error().isApiError());
    QVERIFY2(bad.result().error().message().contains("Community[1].id"), why(bad.result()));

    f.server.enqueue("POST", "/communities/c1/leave", CannedReply::json(200, QJsonObject{{"whatever", 1}}));
    Answer<void> ignored;
    // With void the body is ignored, and success depends only on the status.
    f.client.requestAs<void>("/communities/c1/leave", "POST", QJsonValue::Undefined, nullptr, ignored.callback());
    QVERIFY(ignored.wait());
    QVERIFY(ignored.result().ok());
}

void RequestTest::baseUrlRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("accepted"); // empty: refused

    // https is allowed for any host. Plain http is allowed only for localhost and the two loopback
    // addresses, on any port. Hosts that only begin with those names, other schemes, a missing
    // host, relative or empty text, and unparsable URLs are all refused.
    QTest::newRow("https") << "https://chat.example.com/api/v1" << "https://chat.example.com/api/v1";
    QTest::newRow("https trailing slash") << "https://chat.example.com/api/v1/" << "https://chat.example.com/api/v1";
    // Only one trailing slash is removed, so "//" leaves one slash.
    QTest::newRow("one slash removed once") << "https://x.org/api/v1//" << "https://x.org/api/v1/";
    QTest::newRow("https with port") << "https://10.0.0.5:8443/api/v1" << "https://10.0.0.5:8443/api/v1";
    QTest::newRow("http localhost") << "http://localhost/api/v1" << "http://localhost/api/v1";
    QTest::newRow("http localhost any port") << "http://localhost:5173/api/v1" << "http://localhost:5173/api/v1";
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/api/v1" << "http://127.0.0.1:8080/api/v1";
    QTest::newRow("http [::1]") << "http://[::1]:8080/api/v1" << "http://[::1]:8080/api/v1";
    QTest::newRow("http other host") << "http://example.com:8080/api/v1" << "";
    QTest::newRow("http LAN address") << "http://192.168.1.10/api/v1" << "";
    QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/api/v1" << "";
    QTest::newRow("http localhost lookalike") << "http://localhost.example.com/api/v1" << "";
    QTest::newRow("http 127.0.0.1 lookalike") << "http://127.0.0.1.example.com/api/v1" << "";
    QTest::newRow("ws scheme") << "ws://localhost/api/v1" << "";
    QTest::newRow("ftp scheme") << "ftp://localhost/api/v1" << "";
    QTest::newRow("https without host") << "https:///api/v1" << "";
    QTest::newRow("relative") << "/api/v1" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("garbage") << "http://[oops/api" << "";
}

void RequestTest::baseUrlRule()
{
    QFETCH(QString, url);
    QFETCH(QString, accepted);
    // A refused URL counts as an empty string here, matching the empty "accepted" column.
    QCOMPARE(acceptBaseUrl(url).value_or(QString()), accepted);
}

void RequestTest::trailingSlashGivesNoDoubleSlash()
{
    HttpTestServer server;
    MemorySecretStore store;
    // Removing the trailing slash lets a route starting with "/" join the base without a double
    // slash.
    const auto base = acceptBaseUrl(server.baseUrl() + "/");
    QVERIFY(base);
    ServiceClient client(*base, store);
    client.setSession(std::make_shared<const Session>(Session{"a", "r"}));
    server.enqueue("GET", "/me", CannedReply::json(200, QJsonObject{}));
    Answer<QJsonValue> answer;
    client.get("/me", nullptr, answer.callback());
    QVERIFY(answer.wait());
    QVERIFY(answer.result().ok());
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().path, QString("/api/v1/me"));
}

void RequestTest::socketUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("socket");
    // The socket address swaps https for wss and http for ws, then appends /chat/ws to the base
    // path.
    QTest::newRow("https") << "https://chat.example.com/api/v1" << "wss://chat.example.com/api/v1/chat/ws";
    QTest::newRow("http") << "http://127.0.0.1:8080/api/v1" << "ws://127.0.0.1:8080/api/v1/chat/ws";
}

void RequestTest::socketUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, socket);
    MemorySecretStore store;
    // Both bases are accepted, so the value is dereferenced directly.
    ServiceClient client(*acceptBaseUrl(base + "/"), store);
    QCOMPARE(client.socketUrl(), socket);
}

QTEST_GUILESS_MAIN(RequestTest)
#include "tst_requests.moc"
