// The frame against the reference service: restore, registration, sign-in,
// sign-out, administrators, and the texts the service's refusals show.
#include "AppFrame.h"
#include "FakeHost.h"
#include "ReferenceService.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lumetra;
using lumetra::test::ReferenceService;

// The reference service is built from this tree; a tree whose service is still
// the placeholder skips these tests instead of failing them.
#define REQUIRE_SERVICE(svc)                                                                                           \
    do {                                                                                                               \
        if (!(svc)->isRunning() && (svc)->failure().contains(QLatin1String("not implemented")))                        \
            QSKIP("the reference service is not built in this tree");                                                 \
        QVERIFY2((svc)->isRunning(), qPrintable((svc)->failure()));                                                    \
    } while (false)

namespace {

// The one password every account in these tests registers with, so a later sign-in in the same
// test can reuse it without carrying it in Account.
const QString Password = QStringLiteral("correct horse battery");

// One program's worth of front-end: its token store, service client and frame.
struct Front
{
    // Members are initialised in declaration order (store, host, client, frame), so the client is
    // built after the store it is given and the frame after the client and host. Reordering the
    // fields would hand unbuilt objects to the constructors. An absent token leaves the store
    // empty, so start() has nothing to restore; withHost decides whether the FakeHost reports
    // itself present.
    explicit Front(const QString &baseUrl, std::optional<QString> token = std::nullopt, bool withHost = false)
        : store(std::move(token)), host(withHost), client(baseUrl, store), frame(client, host)
    {
    }
    MemorySecretStore store;
    FakeHost host;
    ServiceClient client;
    AppFrame frame;
};

// A process-wide counter shared by all tests in this file and never reset, so no two accounts made
// in one run share an email or login.
int accountNumber = 0;

struct Account
{
    // The email is what sign-in uses; registration also sends the login and the display name.
    QString email, login, name;
};

Account freshAccount()
{
    // Pre-increment, so the first account made is number 1.
    ++accountNumber;
    return {QStringLiteral("player%1@example.org").arg(accountNumber), QStringLiteral("player_%1").arg(accountNumber),
            QStringLiteral("Игрок %1").arg(accountNumber)};
}

} // namespace

class FrameTest : public QObject
{
    Q_OBJECT

    // Restores (nothing stored), then registers `a` with `code`; true when signed in.
    bool registerAccount(Front &f, const Account &a, const QString &code = {})
    {
        // With an empty store the restore is expected to end on the sign-in screen. The mode
        // switch waits until restoring() clears.
        f.frame.start();
        // Each wait gives up after 10 seconds and the helper returns false, so the caller's
        // QVERIFY reports a failure instead of hanging.
        if (!QTest::qWaitFor([&] { return !f.frame.restoring(); }, 10000))
            return false;
        // Switching to register starts the code-requirement query. The next step waits for any
        // answer other than "undetermined" so the form is filled knowing whether the code applies.
        f.frame.switchMode("register");
        if (!QTest::qWaitFor([&] { return f.frame.codeRequirement() != "undetermined"; }, 10000))
            return false;
        f.frame.setEmail(a.email);
        f.frame.setLogin(a.login);
        f.frame.setDisplayName(a.name);
        // The default empty code is what the no-code and refusal tests send.
        f.frame.setTesterCode(code);
        f.frame.setPassword(Password);
        f.frame.submit();
        // busy() is true from submit until the answer is handled, and only after that is
        // signedIn() meaningful. A refused registration returns false and leaves its error text on
        // the frame for the caller to compare.
        return QTest::qWaitFor([&] { return !f.frame.busy(); }, 10000) && f.frame.signedIn();
    }

    // Expects the frame to be started, done restoring and on the login tab; unlike registerAccount
    // it does neither itself.
    bool signIn(Front &f, const QString &email, const QString &password)
    {
        f.frame.setEmail(email);
        f.frame.setPassword(password);
        f.frame.submit();
        return QTest::qWaitFor([&] { return !f.frame.busy(); }, 10000) && f.frame.signedIn();
    }

    // The extra arguments go to the reference service, for example {"--code-required"}. A failed
    // start is only logged here, so REQUIRE_SERVICE can choose between skipping and failing.
    std::unique_ptr<ReferenceService> service(const QStringList &extra = {})
    {
        auto s = std::make_unique<ReferenceService>(extra);
        if (!s->isRunning())
            qWarning("%s", qPrintable(s->failure()));
        return s;
    }

private slots:
    void withNoStoredTokenTheSignInScreenComesWithoutMessage()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        Front f(svc->baseUrl());
        // The screen already reads "restoring" before start() is called.
        QCOMPARE(f.frame.screen(), QStringLiteral("restoring"));
        f.frame.start();
        QTRY_COMPARE(f.frame.screen(), QStringLiteral("signIn"));
        // An empty store is not treated as a failure: no error text is expected.
        QCOMPARE(f.frame.errorText(), QString());
        QCOMPARE(f.frame.mode(), QStringLiteral("login"));
    }

    void registrationWithoutCodeThenSignOutAndIn()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        Front f(svc->baseUrl());
        const Account a = freshAccount();
        f.frame.start();
        QTRY_VERIFY(!f.frame.restoring());
        f.frame.switchMode("register");
        QTRY_COMPARE(f.frame.codeRequirement(), QStringLiteral("notRequired"));
        QVERIFY(!f.frame.testerCodeShown());

        // The padded email and display name check trimming: the name read back from the service
        // has no spaces, and the later sign-in uses the bare email.
        f.frame.setEmail("  " + a.email + " ");
        f.frame.setLogin(a.login);
        f.frame.setDisplayName(" " + a.name + "  ");
        f.frame.setPassword(Password);
        f.frame.submit();
        // busy() is true straight after submit(), before any reply arrives.
        QVERIFY(f.frame.busy());
        QTRY_VERIFY(f.frame.signedIn());
        QVERIFY(!f.frame.busy());
        QCOMPARE(f.frame.screen(), QStringLiteral("signedIn"));
        QCOMPARE(f.frame.userDisplayName(), a.name); // sent trimmed
        QCOMPARE(f.frame.userLogin(), a.login);
        QVERIFY(!f.frame.userIsAdmin());
        // Back to "Вход"; password and code emptied, the rest kept.
        QCOMPARE(f.frame.mode(), QStringLiteral("login"));
        // After success the password is emptied, while the login stays filled.
        QCOMPARE(f.frame.password(), QString());
        QCOMPARE(f.frame.testerCode(), QString());
        QCOMPARE(f.frame.login(), a.login);
        // A successful registration writes a token to the MemorySecretStore; the sign-out below
        // must remove it.
        QVERIFY(f.store.storedToken().has_value());

        // Sign-out: voice first, then the service; the pending invite stays.
        QStringList order;
        // The voice-leave hook records whether it ran while still signed in, then reports success
        // 20 ms later. The sign-out must wait for that answer before it goes on to the service.
        f.frame.setVoiceLeave([&](const QObject *, Callback<void> done) {
            order << (f.frame.signedIn() ? "leave while signed in" : "leave after sign-out");
            QTimer::singleShot(20, [done] { done(Result<void>::success()); });
        });
        // 64 'a' characters make an invite code of the accepted shape. It is set before sign-out
        // to show that a pending invite survives it.
        f.frame.handleLinks({"lumetra://invite/" + QString(64, 'a')});
        f.frame.signOut();
        QVERIFY(f.frame.busy());
        QTRY_VERIFY(!f.frame.signedIn());
        // Exactly one entry, taken while still signed in: voice was left once, and before the
        // sign-in ended.
        QCOMPARE(order, QStringList{"leave while signed in"});
        QCOMPARE(f.frame.screen(), QStringLiteral("signIn"));
        QCOMPARE(f.frame.mode(), QStringLiteral("login"));
        QCOMPARE(f.frame.password(), QString());
        QCOMPARE(f.frame.pendingInvite(), QString(64, 'a'));
        QVERIFY(!f.store.storedToken().has_value());
        QCOMPARE(f.frame.errorText(), QString());

        // Signing in again with the trimmed email proves the account exists on the service, and
        // that the emptied password can be filled again.
        QVERIFY(signIn(f, a.email, Password));
        QCOMPARE(f.frame.userId().isEmpty(), false);
    }

    void registrationWithRequiredCode()
    {
        // Starts the service in code-required mode, so the register tab should report "required"
        // and show the tester-code field.
        auto svc = service({"--code-required"});
        REQUIRE_SERVICE(svc);
        Front f(svc->baseUrl());
        const Account a = freshAccount();
        f.frame.start();
        QTRY_VERIFY(!f.frame.restoring());
        f.frame.switchMode("register");
        QTRY_COMPARE(f.frame.codeRequirement(), QStringLiteral("required"));
        QVERIFY(f.frame.testerCodeShown());
        f.frame.setEmail(a.email);
        f.frame.setLogin(a.login);
        f.frame.setDisplayName(a.name);
        f.frame.setPassword(Password);

        // The form check blocks an empty code: nothing is sent.
        QSignalSpy focus(&f.frame, &AppFrame::focusField);
        f.frame.submit();
        QVERIFY(!f.frame.busy());
        QCOMPARE(f.frame.invalidField(), QStringLiteral("testerCode"));
        QCOMPARE(f.frame.formCheckMessage(), QStringLiteral("Заполните это поле."));
        QCOMPARE(focus.size(), 1);
        QCOMPARE(f.frame.errorText(), QString());

        // A non-empty code passes the local form check, so this attempt reaches the service and is
        // refused there.
        f.frame.setTesterCode("LX-NOPE");
        QCOMPARE(f.frame.invalidField(), QString()); // editing clears the mark
        f.frame.submit();
        QTRY_VERIFY(!f.frame.busy());
        QVERIFY(!f.frame.signedIn());
        QCOMPARE(f.frame.errorText(), QStringLiteral("Код тестера неверен или уже использован."));
        // A refusal keeps every field as typed, including the password.
        QCOMPARE(f.frame.testerCode(), QStringLiteral("LX-NOPE")); // fields keep their values
        QCOMPARE(f.frame.password(), Password);

        // The code is added on the service only after the refused attempt. The padded value set
        // next must be trimmed to match it.
        QVERIFY(svc->admin({"add-code", "LX-FRAME-1"}));
        f.frame.setTesterCode("  LX-FRAME-1 ");
        f.frame.submit();
        QVERIFY(f.frame.errorText().isEmpty()); // emptied when sending
        QTRY_VERIFY(f.frame.signedIn());
        // A successful registration empties the tester-code field.
        QCOMPARE(f.frame.testerCode(), QString());
    }

    void refusalsShowTheServiceText_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("expected");
        // Both sign-in refusals expect one shared text, and both registration conflicts another,
        // so the shown text never says which field was wrong.
        QTest::newRow("wrong password") << "wrong password" << "Неверный email или пароль, либо сессия истекла.";
        QTest::newRow("unknown email") << "unknown email" << "Неверный email или пароль, либо сессия истекла.";
        QTest::newRow("email taken") << "email taken" << "Этот email или логин уже используется.";
        QTest::newRow("login taken") << "login taken" << "Этот email или логин уже используется.";
    }

    void refusalsShowTheServiceText()
    {
        QFETCH(QString, case_);
        QFETCH(QString, expected);
        auto svc = service();
        REQUIRE_SERVICE(svc);
        // The conflicting account is registered by its own Front in an inner scope. The Front used
        // for the checks starts afterwards with an empty store, so it begins signed out.
        const Account taken = freshAccount();
        {
            Front first(svc->baseUrl());
            QVERIFY(registerAccount(first, taken));
        }
        Front f(svc->baseUrl());
        f.frame.start();
        QTRY_VERIFY(!f.frame.restoring());
        // Never registered: its email serves as the unknown one, and in the conflict rows only the
        // one field copied from taken collides.
        Account a = freshAccount();
        if (case_ == "wrong password" || case_ == "unknown email") {
            const QString email = case_ == "wrong password" ? taken.email : a.email;
            QVERIFY(!signIn(f, email, "not the password"));
            // A refused sign-in keeps both email and password as typed.
            QCOMPARE(f.frame.email(), email);
            QCOMPARE(f.frame.password(), QStringLiteral("not the password"));
        } else {
            if (case_ == "email taken")
                a.email = taken.email;
            else
                a.login = taken.login;
            QVERIFY(!registerAccount(f, a));
            // A refused registration stays on the register tab rather than falling back to login.
            QCOMPARE(f.frame.mode(), QStringLiteral("register"));
        }
        QCOMPARE(f.frame.errorText(), expected);
        QCOMPARE(f.frame.screen(), QStringLiteral("signIn"));
    }

    void restoreWithAValidToken()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        const Account a = freshAccount();
        QString token;
        {
            Front first(svc->baseUrl());
            QVERIFY(registerAccount(first, a));
            // value_or yields an empty string when nothing was stored, which the check below turns
            // into a failure.
            token = first.store.storedToken().value_or(QString());
        }
        QVERIFY(!token.isEmpty());
        Front f(svc->baseUrl(), token);
        f.frame.start();
        // Straight after start() with a stored token, the screen stays "restoring" until the
        // service answers.
        QCOMPARE(f.frame.screen(), QStringLiteral("restoring"));
        QTRY_COMPARE(f.frame.screen(), QStringLiteral("signedIn"));
        QCOMPARE(f.frame.userLogin(), a.login);
        QCOMPARE(f.frame.errorText(), QString());
        QVERIFY(f.store.storedToken().has_value());
    }

    void restoreWithARejectedTokenShowsNothing()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        // The service rejects a token it never issued. The test expects no session, no error text
        // and the stored token deleted.
        Front f(svc->baseUrl(), QStringLiteral("not-a-token-the-service-issued"));
        f.frame.start();
        QTRY_VERIFY(!f.frame.restoring());
        QCOMPARE(f.frame.screen(), QStringLiteral("signIn"));
        QCOMPARE(f.frame.errorText(), QString());
        QVERIFY(!f.store.storedToken().has_value());
    }

    void restoreWithTheServiceDownShowsWhy()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        const QString url = svc->baseUrl();
        // The service is stopped before the frame exists, so the restore fails to connect instead
        // of being rejected.
        svc->stop();
        Front f(url, QStringLiteral("kept-token"));
        f.frame.start();
        // The longer timeout allows for the connection failure taking longer than the default QTRY
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(!f.frame.restoring(), 10000);
        QCOMPARE(f.frame.screen(), QStringLiteral("signIn"));
        QVERIFY2(f.frame.errorText().startsWith(QStringLiteral("Не удалось восстановить сессию: ")), qPrintable(f.frame.errorText()));
        // Text must follow the prefix, so the cause is shown and not just the prefix.
        QVERIFY(f.frame.errorText().size() > QStringLiteral("Не удалось восстановить сессию: ").size());
        // Unlike a rejection, a connection failure keeps the token, so a later restore can try it
        // again.
        QCOMPARE(f.store.storedToken(), std::optional<QString>(QStringLiteral("kept-token")));
    }

    void failedSignOutKeepsTheUser()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        Front f(svc->baseUrl());
        QVERIFY(registerAccount(f, freshAccount()));
        // Stopped after sign-in, so the sign-out request to the service fails.
        svc->stop();
        f.frame.signOut();
        QTRY_VERIFY_WITH_TIMEOUT(!f.frame.busy(), 10000);
        // The failed sign-out leaves the user signed in with the token kept and an error shown;
        // clearError() then empties the text.
        QVERIFY(f.frame.signedIn());
        QVERIFY(!f.frame.errorText().isEmpty());
        QVERIFY(f.store.storedToken().has_value());
        f.frame.clearError();
        QCOMPARE(f.frame.errorText(), QString());
    }

    void failedVoiceLeaveKeepsTheUser()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        Front f(svc->baseUrl());
        QVERIFY(registerAccount(f, freshAccount()));
        // The hook fails on the next event-loop turn with a platform error, whose text is expected
        // to appear unchanged.
        f.frame.setVoiceLeave([](const QObject *, Callback<void> done) {
            QTimer::singleShot(0, [done] { done(Error::platform(QStringLiteral("Голос не отпустил"))); });
        });
        // sessionExpired also leaves voice first. Because voice refuses, the user stays signed in
        // with the voice error shown.
        f.frame.sessionExpired();
        QTRY_VERIFY(!f.frame.busy());
        QVERIFY(f.frame.signedIn());
        QCOMPARE(f.frame.errorText(), QStringLiteral("Голос не отпустил"));
    }

    void sessionExpiredSignsOutEvenWhileBusy()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        Front f(svc->baseUrl());
        QVERIFY(registerAccount(f, freshAccount()));
        // The first leave stores its callback here without calling it, so the first sign-out stays
        // busy.
        Callback<void> held;
        int leaves = 0;
        f.frame.setVoiceLeave([&](const QObject *, Callback<void> done) {
            ++leaves;
            if (!held) {
                held = done; // the first sign-out waits on voice
                return;
            }
            QTimer::singleShot(0, [done] { done(Result<void>::success()); });
        });
        f.frame.signOut();
        QVERIFY(f.frame.busy());
        f.frame.sessionExpired();
        // sessionExpired starts its own leave at once, even while the sign-out is busy, so two
        // leaves are counted synchronously.
        QCOMPARE(leaves, 2);
        QTRY_VERIFY(!f.frame.signedIn());
        // busy() stays true while the first sign-out still waits on the held callback.
        QVERIFY(f.frame.busy()); // the first is still waiting
        held(Result<void>::success());
        // Releasing the held callback lets the first sign-out finish after the session is already
        // gone.
        QTRY_VERIFY(!f.frame.busy());
        QVERIFY(!f.frame.signedIn());
        QCOMPARE(f.frame.errorText(), QString()); // signing out an absent session is harmless
    }

    void administratorsAloneGetTheCodesDialog()
    {
        auto svc = service();
        REQUIRE_SERVICE(svc);
        const Account admin = freshAccount();
        const Account member = freshAccount();
        {
            Front first(svc->baseUrl());
            QVERIFY(registerAccount(first, admin));
        }
        {
            Front second(svc->baseUrl());
            QVERIFY(registerAccount(second, member));
        }
        // Granted only after both registrations. The frame below signs in fresh, so the flag is
        // read at that sign-in.
        QVERIFY(svc->admin({"grant", admin.email}));
        Front f(svc->baseUrl());
        f.frame.start();
        QTRY_VERIFY(!f.frame.restoring());
        QVERIFY(signIn(f, admin.email, Password));
        QVERIFY(f.frame.userIsAdmin());
        // Opening the codes dialog works for the administrator.
        f.frame.setCodesOpen(true);
        QVERIFY(f.frame.codesOpen());
        f.frame.signOut();
        QTRY_VERIFY(!f.frame.signedIn());
        // Signing out closes the dialog.
        QVERIFY(!f.frame.codesOpen());
        QVERIFY(signIn(f, member.email, Password));
        QVERIFY(!f.frame.userIsAdmin());
        f.frame.setCodesOpen(true);
        // For a non-administrator, setCodesOpen(true) leaves the dialog closed.
        QVERIFY(!f.frame.codesOpen());
    }
};

// Builds a main without a GUI application; these tests need no windows.
QTEST_GUILESS_MAIN(FrameTest)
#include "tst_frame.moc"
