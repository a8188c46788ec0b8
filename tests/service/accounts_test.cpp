// HTTP conformance of the reference service, accounts and the service itself:
// registration, sessions, registration codes, admin commands, transport limits,
// rate limits, the update endpoint. Real sockets, the started executable.
#include "servicekit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace lumetra::testkit;

// Uses the client c and service svc from ServiceFixture. init starts a fresh service before each
// test, so every test begins with an empty database. Tests that need other flags call startService
// again with their own list.
class AccountsTest : public QObject, public ServiceFixture
{
    Q_OBJECT

private slots:
    void init() { startService(); }
    void cleanup() { stopService(); }

    // Each row changes validRegistration() through changes. Keys are overwritten, and the value
    // "$remove" deletes a key. Bounds traced by the rows: a password of 9 or 129 characters is
    // refused and one of 10 is accepted; a username of 2 or 25 characters, with a dash or in
    // Cyrillic, is refused; a display name that is blank or 41 characters long is refused; a code
    // of 65 characters is refused.
    void registration_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        auto row = [](const char *name, QJsonObject ch, int st, const char *code) {
            QTest::newRow(name) << ch << st << QString::fromLatin1(code);
        };
        row("valid", {}, 201, "");
        row("password of exactly 10", {{"password", "abcdefghij"}}, 201, "");
        row("password spaces count, untrimmed", {{"password", "  12345678"}}, 201, "");
        row("username and name trimmed", {{"username", "  ann_1 "}, {"display_name", " Ann "}}, 201, "");
        row("code ignored when not required", {{"registration_code", "LX-WHATEVER"}}, 201, "");
        row("bad email", {{"email", "not-an-email"}}, 400, "invalid_registration");
        row("email with space", {{"email", "a b@example.org"}}, 400, "invalid_registration");
        row("password of 9", {{"password", "123456789"}}, 400, "invalid_registration");
        row("password of 129", {{"password", QString(129, 'x')}}, 400, "invalid_registration");
        row("password not text", {{"password", 1234567890}}, 400, "invalid_registration");
        row("username too short", {{"username", "ab"}}, 400, "invalid_registration");
        row("username too long", {{"username", QString(25, 'a')}}, 400, "invalid_registration");
        row("username with dash", {{"username", "ann-1"}}, 400, "invalid_registration");
        row("username cyrillic", {{"username", QStringLiteral("анна")}}, 400, "invalid_registration");
        row("display name blank", {{"display_name", "   "}}, 400, "invalid_registration");
        row("display name of 41", {{"display_name", QString(41, 'n')}}, 400, "invalid_registration");
        row("code of 65", {{"registration_code", QString(65, 'c')}}, 400, "invalid_registration");
        row("email missing", {{"email", "$remove"}}, 400, "invalid_registration");
    }
    void registration()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(int, status);
        QFETCH(QString, code);
        QJsonObject body = validRegistration();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // "$remove" is the marker for leaving a field out, which the "email missing" row uses.
            if (it.value() == QJsonValue("$remove"))
                body.remove(it.key());
            else
                body.insert(it.key(), it.value());
        }
        const Reply r = c->call("POST", "/auth/register", body);
        QCOMPARE(r.status, status);
        QCOMPARE(r.code(), code);
        if (status == 201) {
            const QString access = r.obj().value("access_token").toString();
            // 256 bits at 6 bits per base64 character need 42.67, so 43 characters.
            QVERIFY(access.size() >= 43); // 256 bits
            const Reply me = c->call("GET", "/me", QJsonValue::Undefined, access);
            QCOMPARE(me.status, 200);
            // The service trims username and display name, so the expected values are the trimmed
            // ones sent.
            QCOMPARE(me.obj().value("username").toString(), body.value("username").toString().trimmed());
            QCOMPARE(me.obj().value("display_name").toString(), body.value("display_name").toString().trimmed());
            QCOMPARE(me.obj().value("is_admin").toBool(), false);
            QCOMPARE(me.obj().value("mega_admin").toBool(), false);
            // The password was kept as sent, untrimmed.
            QCOMPARE(c->call("POST", "/auth/login", QJsonObject{{"email", body.value("email")},
                                                               {"password", body.value("password")}}).status, 200);
        }
    }

    // The default service does not require codes. A body that is not JSON, or JSON that is not an
    // object, gets invalid_input.
    void registrationBodyAndConflicts()
    {
        QCOMPARE(c->call("GET", "/auth/register").obj().value("code_required").toBool(), false);
        QCOMPARE(c->raw("POST", c->api() + "/auth/register", "{not json").code(), QString("invalid_input"));
        QCOMPARE(c->call("POST", "/auth/register", QJsonArray{1}).code(), QString("invalid_input"));
        QCOMPARE(c->call("POST", "/auth/register", validRegistration()).status, 201);
        // Each body repeats one identifier of the account just registered, written in upper case.
        // The 409 for both shows that email and username are matched without regard to letter
        // case.
        QJsonObject sameEmail = validRegistration();
        sameEmail["email"] = "ANN@example.org";
        sameEmail["username"] = "other";
        QJsonObject sameLogin = validRegistration();
        sameLogin["email"] = "other@example.org";
        sameLogin["username"] = "ANN_1";
        for (const QJsonObject &body : {sameEmail, sameLogin}) {
            const Reply r = c->call("POST", "/auth/register", body);
            QCOMPARE(r.status, 409);
            QCOMPARE(r.code(), QString("account_already_exists"));
        }
    }

    void loginRefreshLogout()
    {
        const User u = registerUser(*c, "bob");
        // Wrong password and unknown email get the same 401 code, so a reply does not tell which
        // one was wrong. A missing password or a non-text email is a 400.
        struct Case { QJsonValue body; int status; const char *code; };
        const Case cases[] = {
            {QJsonObject{{"email", u.email}, {"password", "wrong password"}}, 401, "invalid_credentials"},
            {QJsonObject{{"email", "nobody@example.org"}, {"password", kPassword}}, 401, "invalid_credentials"},
            {QJsonObject{{"email", u.email}}, 400, "invalid_input"},
            {QJsonObject{{"email", 5}, {"password", kPassword}}, 400, "invalid_input"},
        };
        for (const Case &k : cases) {
            const Reply r = c->call("POST", "/auth/login", k.body);
            QCOMPARE(r.status, k.status);
            QCOMPARE(r.code(), QString(k.code));
        }
        // The email is matched after trimming and without regard to case.
        const Reply login = c->call("POST", "/auth/login",
                                    QJsonObject{{"email", "  " + u.email.toUpper() + " "}, {"password", kPassword}});
        QCOMPARE(login.status, 200);
        const QString access = login.obj().value("access_token").toString();
        const QString refresh = login.obj().value("refresh_token").toString();
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, access).obj().value("id").toString(), u.id);

        // Rotation: the new pair works, the old refresh token is dead, and
        // presenting it again ends the whole session.
        const Reply r1 = c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", refresh}});
        QCOMPARE(r1.status, 200);
        const QString access2 = r1.obj().value("access_token").toString();
        const QString refresh2 = r1.obj().value("refresh_token").toString();
        QVERIFY(refresh2 != refresh && access2 != access);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, access2).status, 200);
        // Presenting the rotated-out token again fails, and it also kills refresh2 and access2, as
        // the next two calls show.
        const Reply reuse = c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", refresh}});
        QCOMPARE(reuse.status, 401);
        QCOMPARE(reuse.code(), QString("invalid_credentials"));
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", refresh2}}).status, 401);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, access2).status, 401);
        // The other session (from registration) is untouched.
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 200);

        // A refresh token that is not text gets invalid_input; an unknown text token gets only
        // 401.
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", 7}}).code(), QString("invalid_input"));
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", "made-up"}}).status, 401);

        // Logging out with the access token from registration ends that session. The reply is 204
        // with no body, and both its access and refresh tokens stop working.
        const Reply out = c->call("POST", "/auth/logout", QJsonValue::Undefined, u.token);
        QCOMPARE(out.status, 204);
        QVERIFY(out.raw.isEmpty());
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 401);
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", u.refresh}}).status, 401);
        // A call with no token at all gets 401 with invalid_credentials.
        const Reply none = c->call("GET", "/me");
        QCOMPARE(none.status, 401);
        QCOMPARE(none.code(), QString("invalid_credentials"));
    }

    // With a 2 s lifetime, waiting 2.3 s leaves 0.3 s of margin. The refresh token outlives the
    // access token and still gives a working new one.
    void accessTokenExpires()
    {
        startService({"--no-rate-limit", "--access-token-ttl", "2"});
        const User u = registerUser(*c, "short");
        QVERIFY(!u.id.isEmpty()); // the token worked while fresh
        QTest::qWait(2300);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 401);
        const Reply r = c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", u.refresh}});
        QCOMPARE(r.status, 200);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, r.obj().value("access_token").toString()).status, 200);
    }

    void registrationCodes()
    {
        // A code of spaces counts as no code at all, while a well-formed code the service never
        // issued gets invalid_registration_code.
        startService({"--no-rate-limit", "--code-required"});
        QCOMPARE(c->call("GET", "/auth/register").obj().value("code_required").toBool(), true);
        auto attempt = [&](const QString &username, const QString &code) {
            QJsonObject b{{"email", username + "@example.org"}, {"password", kPassword}, {"username", username},
                          {"display_name", username}, {"registration_code", code}};
            return c->call("POST", "/auth/register", b);
        };
        QCOMPARE(attempt("nocode", "  ").code(), QString("registration_code_required"));
        QCOMPARE(attempt("wrong", "LX-AAAAAAAAAAAAAAAA").code(), QString("invalid_registration_code"));

        // A first account through a hand-added code, then made an administrator.
        QCOMPARE(svc->admin({"add-code", "starter-code"}), 0);
        // Adding a code that already exists makes the admin command exit non-zero.
        QVERIFY(svc->admin({"add-code", "starter-code"}) != 0); // exists already
        // The hand-added code is accepted after trimming and in another case, and it can be used
        // once only.
        const Reply first = attempt("admin1", " STARTER-CODE ");
        QCOMPARE(first.status, 201);
        QCOMPARE(attempt("again", "starter-code").code(), QString("invalid_registration_code"));
        // Granting an unknown email fails. Granting without --mega sets is_admin but not
        // mega_admin.
        QVERIFY(svc->admin({"grant", "nobody@example.org"}) != 0);
        QCOMPARE(svc->admin({"grant", "admin1@example.org"}), 0);
        const QString adminToken = first.obj().value("access_token").toString();
        const Reply me = c->call("GET", "/me", QJsonValue::Undefined, adminToken);
        QCOMPARE(me.obj().value("is_admin").toBool(), true);
        QCOMPARE(me.obj().value("mega_admin").toBool(), false);

        // 0 and 21 are refused while 3 is accepted. The text "5" and the fraction 2.5 are refused
        // as well.
        for (const QJsonValue &bad : {QJsonValue(0), QJsonValue(21), QJsonValue("5"), QJsonValue(2.5)})
            QCOMPARE(c->call("POST", "/admin/registration-codes", QJsonObject{{"count", bad}}, adminToken).code(),
                     QString("invalid_input"));
        const Reply made = c->call("POST", "/admin/registration-codes", QJsonObject{{"count", 3}}, adminToken);
        QCOMPARE(made.status, 201);
        const QJsonArray codes = made.obj().value("codes").toArray();
        QCOMPARE(codes.size(), 3);
        // LX- followed by 16 characters from an alphabet that leaves out I, O, 0 and 1.
        static const QRegularExpression shape("^LX-[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{16}$");
        for (const QJsonValue &v : codes)
            QVERIFY2(shape.match(v.toString()).hasMatch(), qPrintable(v.toString()));

        // codes[1] is used here, codes[2] later by plain, and codes[0] never.
        const QString used = codes[1].toString();
        QCOMPARE(attempt("newbie", used.toLower()).status, 201); // case does not matter
        QCOMPARE(attempt("second", used).code(), QString("invalid_registration_code"));

        // The database never holds a code in the clear.
        {
            QFile db(svc->dbPath());
            QVERIFY(db.open(QIODevice::ReadOnly));
            const QByteArray all = db.readAll();
            QFile wal(svc->dbPath() + "-wal");
            const QByteArray walData = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
            for (const QJsonValue &v : codes)
                QVERIFY(!all.contains(v.toString().toLatin1()) && !walData.contains(v.toString().toLatin1()));
        }

        Reply list = c->call("GET", "/admin/registration-codes", QJsonValue::Undefined, adminToken);
        QCOMPARE(list.status, 200);
        // 4 entries: the hand-added code and the three made here. Of these, the hand-added code
        // and codes[1] are used, so 2 stay free.
        QCOMPARE(list.arr().size(), 4);
        QJsonObject usedEntry, handEntry;
        int free = 0;
        for (const QJsonValue &v : list.arr()) {
            const QJsonObject o = v.toObject();
            QVERIFY(o.contains("used_at")); // always sent
            // A null hint marks the hand-added code; the others carry their last four characters
            // as hint.
            if (o.value("hint").isNull())
                handEntry = o;
            else if (o.value("hint").toString() == used.right(4))
                usedEntry = o;
            if (o.value("used_at").isNull())
                ++free;
            QVERIFY(!o.value("created_at").toString().isEmpty());
        }
        QCOMPARE(free, 2);
        // created_by is the admin's username for generated codes and null for the hand-added one.
        QCOMPARE(usedEntry.value("created_by").toString(), QString("admin1"));
        QCOMPARE(usedEntry.value("used_by_username").toString(), QString("newbie"));
        QCOMPARE(usedEntry.value("used_by_email").toString(), QString("newbie@example.org"));
        QVERIFY(handEntry.value("created_by").isNull());
        QCOMPARE(handEntry.value("used_by_username").toString(), QString("admin1"));

        // A deleted account leaves the code used, with nobody shown.
        QCOMPARE(svc->admin({"delete-account", "newbie@example.org"}), 0);
        list = c->call("GET", "/admin/registration-codes", QJsonValue::Undefined, adminToken);
        for (const QJsonValue &v : list.arr()) {
            const QJsonObject o = v.toObject();
            if (o.value("hint").toString() == used.right(4)) {
                QVERIFY(!o.value("used_at").isNull());
                QVERIFY(o.value("used_by_display_name").isNull());
                QVERIFY(o.value("used_by_username").isNull());
                QVERIFY(o.value("used_by_email").isNull());
            }
        }
        // Registration still needs a code in this service. A plain user gets forbidden, which is
        // 403, both for listing codes and for making them.
        const User plain = registerUser(*c, "plain", codes[2].toString());
        QCOMPARE(c->call("GET", "/admin/registration-codes", QJsonValue::Undefined, plain.token).code(),
                 QString("forbidden"));
        QCOMPARE(c->call("POST", "/admin/registration-codes", QJsonObject{{"count", 1}}, plain.token).status, 403);
    }

    // owner owns both communities, while member and admin belong only to Shared. After owner's
    // account is deleted, Shared passes to admin, its highest remaining role, and Alone does not
    // appear in admin's list. An unknown admin command exits non-zero.
    void adminCommands()
    {
        const User owner = registerUser(*c, "owner");
        const User admin = registerUser(*c, "admin");
        const User member = registerUser(*c, "member");
        const QString shared = createCommunity(*c, owner, "Shared");
        const QString alone = createCommunity(*c, owner, "Alone");
        addMember(*c, owner, shared, member);
        addMember(*c, owner, shared, admin, "administrator");
        // --mega sets both is_admin and mega_admin.
        QCOMPARE(svc->admin({"grant", admin.email, "--mega"}), 0);
        const QJsonObject me = c->call("GET", "/me", QJsonValue::Undefined, admin.token).obj();
        QVERIFY(me.value("is_admin").toBool() && me.value("mega_admin").toBool());
        QCOMPARE(svc->admin({"delete-account", owner.email}), 0);
        QCOMPARE(c->call("POST", "/auth/login", QJsonObject{{"email", owner.email}, {"password", kPassword}}).status, 401);
        // The administrator, the highest remaining role, now owns the shared community.
        const QJsonArray mine = c->call("GET", "/communities", QJsonValue::Undefined, admin.token).arr();
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].toObject().value("id").toString(), shared);
        QCOMPARE(mine[0].toObject().value("role").toString(), QString("owner"));
        QVERIFY(alone != shared);
        QVERIFY(svc->admin({"frobnicate"}) != 0);
    }

    void transportLimits()
    {
        // A 1 s idle timeout lets the keep-alive checks below see the close within their 3 s
        // window.
        startService({"--no-rate-limit", "--idle-timeout", "1"});
        const User u = registerUser(*c, "quinn");
        // Unknown routes and methods.
        for (const auto &[method, path] : {std::pair{"GET", "/nothing"}, {"PUT", "/me"}, {"GET", "/auth/login"}, {"DELETE", "/communities"}}) {
            const Reply r = c->call(method, path, QJsonValue::Undefined, u.token);
            QCOMPARE(r.status, 404);
            QCOMPARE(r.code(), QString("not_found"));
        }
        // Truncated JSON and an empty body both get invalid_input.
        QCOMPARE(c->raw("POST", c->api() + "/communities", "{\"name\":", u.token).code(), QString("invalid_input"));
        QCOMPARE(c->raw("POST", c->api() + "/communities", "", u.token).code(), QString("invalid_input"));

        // Sends raw bytes on its own socket and reads until the service closes the connection or
        // waitMs passes. It then appends <open> or <closed> to show which of the two happened, and
        // returns "no connection" if connecting takes more than 3 s.
        auto exchange = [&](const QByteArray &request, int waitMs) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, svc->port());
            if (!s.waitForConnected(3000))
                return QByteArray("no connection");
            s.write(request);
            QByteArray got;
            QElapsedTimer t;
            t.start();
            while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < waitMs) {
                s.waitForReadyRead(50);
                got += s.readAll();
            }
            got += s.readAll();
            return got + (s.state() == QAbstractSocket::ConnectedState ? "<open>" : "<closed>");
        };
        // A body larger than allowed is refused from its header, before it is sent.
        QByteArray big = "POST /api/v1/communities HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n\r\n";
        QByteArray got = exchange(big, 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 413"), got.constData());
        QVERIFY(got.endsWith("<closed>"));
        // A 20,000-byte header line is refused with 413 as well.
        QByteArray longHeader = "GET /api/v1/me HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(20000, 'a') + "\r\n\r\n";
        got = exchange(longHeader, 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 413"), got.left(100).constData());
        // A chunked body with no Content-Length gets 411.
        got = exchange("POST /api/v1/communities HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 411"), got.constData());
        // Keep-alive works, and an idle connection is closed afterwards.
        const QByteArray get = "GET /api/v1/auth/register HTTP/1.1\r\nHost: x\r\n\r\n";
        // The 200 arrives on a connection that stays open. The 1 s idle timeout then closes it
        // within the 3 s window, so the capture ends with <closed>.
        got = exchange(get, 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.constData());
        QVERIFY2(got.endsWith("<closed>"), got.constData());
        // A request whose header never ends is cut off too.
        got = exchange("GET /api/v1/me HTTP/1.1\r\nHost: x\r\n", 3000);
        QCOMPARE(got, QByteArray("<closed>"));
        // The service still serves everybody else.
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 200);
    }

    // An empty flag list leaves rate limits on. Up to 12 wrong logins are sent, and the loop stops
    // at the first 429.
    void rateLimited()
    {
        startService({});
        const User u = registerUser(*c, "rita");
        int status = 0;
        Reply r;
        for (int i = 0; i < 12 && status != 429; ++i) {
            r = c->call("POST", "/auth/login", QJsonObject{{"email", u.email}, {"password", "not the password"}});
            status = r.status;
        }
        QCOMPARE(status, 429);
        QCOMPARE(r.code(), QString("rate_limited"));
        // Even the right password waits now for this account.
        QCOMPARE(c->call("POST", "/auth/login", QJsonObject{{"email", u.email}, {"password", kPassword}}).status, 429);
    }

    // Builds a releases tree with a valid Linux manifest, a Windows manifest that is not JSON, and
    // a large package. A secret.txt sits outside the tree, with a symbolic link to it inside the
    // linux folder.
    void updates()
    {
        QTemporaryDir tmp;
        QDir dir(tmp.path());
        QVERIFY(dir.mkpath("releases/linux") && dir.mkpath("releases/windows"));
        const QByteArray manifest = R"({"version":"0.2.0","notes":"n","platforms":{"linux-x86_64":{"url":"http://127.0.0.1/updates/linux/pkg.run","signature":"sig"}}})";
        QFile m(dir.filePath("releases/linux/latest.json"));
        QVERIFY(m.open(QIODevice::WriteOnly) && m.write(manifest) == manifest.size());
        m.close();
        QFile broken(dir.filePath("releases/windows/latest.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("{oops") > 0);
        broken.close();
        // 3 × 1024 × 1024 + 17 = 3,145,745 bytes, so the transfer cannot fit into a single small
        // read.
        QByteArray package(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (int i = 0; i < package.size(); ++i)
            package[i] = char((i * 131) ^ (i >> 9));
        QFile p(dir.filePath("releases/linux/pkg.run"));
        QVERIFY(p.open(QIODevice::WriteOnly) && p.write(package) == package.size());
        p.close();
        QFile secret(dir.filePath("secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret") > 0);
        secret.close();
        QVERIFY(QFile::link(dir.filePath("secret.txt"), dir.filePath("releases/linux/link.txt")));

        // Without --releases there is no update endpoint.
        QCOMPARE(c->raw("GET", svc->base() + "/updates/linux/latest.json", QByteArray()).status, 404);
        startService({"--no-rate-limit", "--releases", dir.filePath("releases")});
        Reply r = c->raw("GET", svc->base() + "/updates/linux/latest.json", QByteArray());
        QCOMPARE(r.status, 200);
        // The manifest is served exactly as stored on disk.
        QCOMPARE(r.raw, manifest);
        r = c->raw("GET", svc->base() + "/updates/linux/pkg.run", QByteArray());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.raw.size(), package.size());
        QVERIFY(r.raw == package);
        // A manifest that does not parse gets 503, not the broken file.
        QCOMPARE(c->raw("GET", svc->base() + "/updates/windows/latest.json", QByteArray()).status, 503);
        // An unknown platform, a missing file, encoded and plain ".." paths, and a link leading
        // out of the tree all get 404, so nothing outside the releases folder is served.
        for (const char *path : {"/updates/macos/latest.json", "/updates/linux/missing.json", "/updates/linux/..%2Fsecret.txt",
                                 "/updates/linux/%2E%2E%2F..%2Fsecret.txt", "/updates/../secret.txt",
                                 "/updates/linux/link.txt"})
            QCOMPARE(c->raw("GET", svc->base() + path, QByteArray()).status, 404);
    }
};

QTEST_GUILESS_MAIN(AccountsTest)
#include "accounts_test.moc"
