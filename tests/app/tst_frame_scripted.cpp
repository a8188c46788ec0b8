// The frame against a scripted service: answers the reference service does
// not give on demand, the registration-mode query, and invite links.
#include "AppFrame.h"
#include "FakeHost.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "httptestserver.h"

#include <QJsonObject>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Three invite codes of the accepted 64-character shape, told apart by their letter so each
// links_data row can show which one won.
const QString CodeA = QString(64, QLatin1Char('a'));
const QString CodeB = QString(64, QLatin1Char('b'));
const QString CodeC = QString(64, QLatin1Char('c'));
// Builds the lowercase link form; links_data also uses other forms that are expected to be
// refused.
QString link(const QString &code) { return QStringLiteral("lumetra://invite/") + code; }

QJsonObject me()
{
    // The profile /me returns. is_admin is false while mega_admin is true, so the test can see the
    // two flags are read separately.
    return {{"id", "u1"}, {"username", "alice"}, {"display_name", "Алиса"}, {"is_admin", false}, {"mega_admin", true}};
}

struct Front
{
    // Unlike the Front in tst_frame.cpp, the host defaults to present. The constructor parameter
    // host shadows the member, so `this->host` is what names the FakeHost handed to the frame.
    explicit Front(HttpTestServer &server, bool host = true)
        : host(host), client(server.baseUrl(), store), frame(client, this->host)
    {
    }
    MemorySecretStore store;
    FakeHost host;
    ServiceClient client;
    AppFrame frame;
};

void fillRegistration(AppFrame &frame)
{
    // Valid values for every field but the tester code, which each test sets or leaves empty.
    frame.setEmail("alice@example.org");
    frame.setLogin("alice");
    frame.setDisplayName("Алиса");
    frame.setPassword("0123456789");
}

} // namespace

class FrameScriptedTest : public QObject
{
    Q_OBJECT
private slots:
    void refusalTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Each row pairs a service error code and HTTP status with the expected text. The last row
        // has an empty body, and its expected text carries only the status number.
        QTest::newRow("code required") << "registration_code_required" << 400 << "Введите код тестера.";
        QTest::newRow("code wrong") << "invalid_registration_code" << 400 << "Код тестера неверен или уже использован.";
        QTest::newRow("rate limited") << "rate_limited" << 429 << "Слишком много попыток. Повторите через минуту.";
        QTest::newRow("taken") << "account_already_exists" << 409 << "Этот email или логин уже используется.";
        QTest::newRow("bad data") << "invalid_registration" << 400 << "Проверьте данные регистрации.";
        QTest::newRow("no code in body") << "" << 502 << "Ошибка API (502).";
    }

    void refusalTexts()
    {
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, expected);
        HttpTestServer server;
        // The mode query fails: the code field stays, optional.
        server.always("GET", "/auth/register", CannedReply::error(500, "service_unavailable"));
        // An empty code column selects a plain empty-text reply instead of a JSON error.
        server.always("POST", "/auth/register",
                      code.isEmpty() ? CannedReply::text(status, "") : CannedReply::error(status, code));
        Front f(server);
        f.frame.switchMode("register");
        QTRY_COMPARE(server.requests("GET", "/auth/register").size(), 1);
        // 20 ms lets the failed GET's reply be handled before the checks show it changed nothing.
        QTest::qWait(20);
        QCOMPARE(f.frame.codeRequirement(), QStringLiteral("undetermined"));
        // While undetermined, the code field stays shown, so the user may fill it in.
        QVERIFY(f.frame.testerCodeShown());
        QCOMPARE(f.frame.errorText(), QString()); // the failed query shows nothing
        fillRegistration(f.frame);
        f.frame.submit();
        QTRY_VERIFY(!f.frame.busy());
        QCOMPARE(f.frame.errorText(), expected);
        const QJsonObject body = server.requests("POST", "/auth/register").first().json().toObject();
        // The code field was never filled, so the body carries it as an empty string.
        QCOMPARE(body.value("registration_code").toString(), QString()); // sent empty
        QCOMPARE(body.value("username").toString(), QStringLiteral("alice"));
        QCOMPARE(body.value("password").toString(), QStringLiteral("0123456789"));
    }

    void switchingBackAndForthAsksAgainAndEmptiesTheCode()
    {
        HttpTestServer server;
        server.always("GET", "/auth/register", CannedReply::json(200, QJsonObject{{"code_required", false}}));
        Front f(server);
        f.frame.switchMode("register");
        QTRY_COMPARE(f.frame.codeRequirement(), QStringLiteral("notRequired"));
        QVERIFY(!f.frame.testerCodeShown());
        f.frame.setTesterCode("LX-1");
        f.frame.setErrorText("старая ошибка");
        f.frame.switchMode("register"); // the same mode: nothing happens
        QCOMPARE(f.frame.errorText(), QStringLiteral("старая ошибка"));
        // Leaving the register tab empties the code and the error.
        f.frame.switchMode("login");
        QCOMPARE(f.frame.testerCode(), QString());
        QCOMPARE(f.frame.errorText(), QString());
        QVERIFY(!f.frame.testerCodeShown());
        // The canned answer changes between switches, so getting "required" shows the new switch
        // sent a second GET and did not reuse the first answer.
        server.always("GET", "/auth/register", CannedReply::json(200, QJsonObject{{"code_required", true}}));
        f.frame.switchMode("register");
        // Reset to "undetermined" synchronously, before the new answer arrives.
        QCOMPARE(f.frame.codeRequirement(), QStringLiteral("undetermined"));
        QTRY_COMPARE(f.frame.codeRequirement(), QStringLiteral("required"));
        QCOMPARE(server.requests("GET", "/auth/register").size(), 2);
    }

    void aLateModeAnswerIsDropped()
    {
        HttpTestServer server;
        // Queued replies are served in order: the first GET answers "required" after 150 ms, the
        // second answers "notRequired" at once.
        server.enqueue("GET", "/auth/register", CannedReply::json(200, QJsonObject{{"code_required", true}}).delayed(150));
        server.enqueue("GET", "/auth/register", CannedReply::json(200, QJsonObject{{"code_required", false}}));
        Front f(server);
        f.frame.switchMode("register");
        // The round trip to login and back sends the second query while the first is still
        // pending.
        f.frame.switchMode("login");
        f.frame.switchMode("register");
        QTRY_COMPARE(f.frame.codeRequirement(), QStringLiteral("notRequired"));
        // 250 ms outlasts the 150 ms delay, so the late "required" answer has arrived by the next
        // check and is expected to change nothing.
        QTest::qWait(250);
        QCOMPARE(f.frame.codeRequirement(), QStringLiteral("notRequired"));
    }

    void formCheckBlocksSending()
    {
        HttpTestServer server;
        Front f(server);
        // Fails the local email check, so submit() marks the field and sends nothing.
        f.frame.setEmail("not-an-address");
        f.frame.setPassword("x");
        f.frame.submit();
        QCOMPARE(f.frame.invalidField(), QStringLiteral("email"));
        QCOMPARE(f.frame.formCheckMessage(), QStringLiteral("Введите адрес электронной почты."));
        QVERIFY(!f.frame.busy());
        QTest::qWait(20);
        QVERIFY(server.requests("POST", "/auth/login").isEmpty());
        // Tabs and submit are blocked while busy.
        server.always("POST", "/auth/login", CannedReply::error(401, "invalid_credentials").delayed(100));
        f.frame.setEmail("alice@example.org");
        f.frame.submit();
        QVERIFY(f.frame.busy());
        f.frame.switchMode("register");
        // While busy, the tab switch is ignored and the second submit is not sent, so the server
        // sees exactly one login.
        QCOMPARE(f.frame.mode(), QStringLiteral("login"));
        f.frame.submit();
        QTRY_VERIFY(!f.frame.busy());
        QCOMPARE(server.requests("POST", "/auth/login").size(), 1);
        QCOMPARE(f.frame.errorText(), QStringLiteral("Неверный email или пароль, либо сессия истекла."));
    }

    void megaAdminAndUserFieldsReachTheView()
    {
        HttpTestServer server;
        // Login returns tokens, and the frame then fetches the profile from /me.
        server.always("POST", "/auth/login", CannedReply::json(200, QJsonObject{{"access_token", "a1"}, {"refresh_token", "r1"}}));
        server.always("GET", "/me", CannedReply::json(200, me()));
        Front f(server);
        f.frame.setEmail("alice@example.org");
        f.frame.setPassword("pw");
        f.frame.submit();
        QTRY_VERIFY(f.frame.signedIn());
        QCOMPARE(f.frame.userDisplayName(), QStringLiteral("Алиса"));
        QCOMPARE(f.frame.userLogin(), QStringLiteral("alice"));
        QVERIFY(f.frame.userMegaAdmin());
        QCOMPARE(f.frame.user()->id, QStringLiteral("u1"));
        const QJsonObject body = server.requests("POST", "/auth/login").first().json().toObject();
        // The login body holds exactly email and password, with no other keys.
        QCOMPARE(body, (QJsonObject{{"email", "alice@example.org"}, {"password", "pw"}}));
    }

    void links_data()
    {
        QTest::addColumn<QStringList>("startup");
        QTest::addColumn<QList<QStringList>>("events");
        QTest::addColumn<QString>("expected");
        using Events = QList<QStringList>;
        QTest::newRow("start-up link") << QStringList{link(CodeA)} << Events{} << CodeA;
        QTest::newRow("no links") << QStringList{} << Events{} << QString();
        // Neither a non-invite URL nor the "xyz" code yields an invite.
        QTest::newRow("start-up junk") << QStringList{"https://example.org", "lumetra://invite/xyz"} << Events{} << QString();
        QTest::newRow("first valid of several") << QStringList{}
                                                << Events{{"lumetra://INVITE/" + CodeA, link(CodeB), link(CodeC)}} << CodeB;
        QTest::newRow("a later event replaces") << QStringList{} << Events{{link(CodeA)}, {link(CodeB)}} << CodeB;
        // An invite link with an empty code does not replace the earlier valid one.
        QTest::newRow("an invalid event keeps") << QStringList{} << Events{{link(CodeA)}, {"lumetra://invite/"}} << CodeA;
        // The event lands while the start-up answer is held. The later start-up link must not
        // overwrite it.
        QTest::newRow("event before start-up answer wins") << QStringList{link(CodeC)} << Events{{link(CodeA)}} << CodeA;
    }

    void links()
    {
        QFETCH(QStringList, startup);
        QFETCH(QList<QStringList>, events);
        QFETCH(QString, expected);
        HttpTestServer server;
        Front f(server);
        f.host.startupLinks = startup;
        // FakeHost keeps its answers until releaseReplies(), so every event is emitted while
        // currentLinks() is still outstanding.
        f.host.holdReplies(true); // the start-up answer comes after the events
        f.frame.listenForLinks();
        // listenForLinks() asks the host for the current links once and synchronously.
        QCOMPARE(f.host.calls, QStringList{"currentLinks()"});
        for (const QStringList &e : events)
            emit f.host.newLinks(e);
        f.host.releaseReplies();
        QCOMPARE(f.frame.pendingInvite(), expected);
        // Signing in keeps it; the workspace clears it.
        f.frame.inviteCleared();
        QCOMPARE(f.frame.pendingInvite(), QString());
    }

    void withoutHostNoLinksAreAskedFor()
    {
        HttpTestServer server;
        // With the host absent, the frame neither queries it nor takes its events; after 20 ms
        // there are still no calls and no invite.
        Front f(server, false);
        f.host.startupLinks = {link(CodeA)};
        f.frame.listenForLinks();
        emit f.host.newLinks({link(CodeB)});
        QTest::qWait(20);
        QVERIFY(f.host.calls.isEmpty());
        QCOMPARE(f.frame.pendingInvite(), QString());
        QVERIFY(!f.frame.hostPresent());
    }

    void aFailedLinkQueryShowsItsText()
    {
        HttpTestServer server;
        Front f(server);
        // The next currentLinks call fails with this text, which is expected to become the frame's
        // error text.
        f.host.failNext("currentLinks", "Ссылки недоступны");
        f.frame.listenForLinks();
        QTRY_COMPARE(f.frame.errorText(), QStringLiteral("Ссылки недоступны"));
    }

    void closingSettingsStopsHotkeyRecording()
    {
        HttpTestServer server;
        Front f(server);
        f.frame.setSettingsOpen(true);
        f.frame.setHotkeyRecording(true);
        // Closing settings must also end the hotkey recording started inside them.
        f.frame.setSettingsOpen(false);
        QVERIFY(!f.frame.hotkeyRecording());
    }
};

QTEST_GUILESS_MAIN(FrameScriptedTest)
#include "tst_frame_scripted.moc"
