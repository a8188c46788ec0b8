// HTTP conformance of the reference service: every endpoint's answers and error
// codes, over real sockets against the started executable.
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

// Qt Test fixture whose private slots run as test functions in declaration order. init() and
// cleanup() wrap each one, so every test function, and every data row of a data-driven test, runs
// against a newly launched service with a new client.
class ApiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServiceProcess> svc;
    // Client aimed at svc->api(). startService() replaces it together with svc, so requests reach
    // the process that is currently running.
    std::unique_ptr<Client> c;

    // Launches a service with the given command-line flags and points a new client at it. Rate
    // limiting is off by default so tests that send many requests are not refused with 429. Tests
    // that need other flags call this again, and the unique_ptr assignment destroys the service
    // init() had started. On a failed start, QVERIFY2 records the service output and returns from
    // this helper only.
    void startService(QStringList args = {QStringLiteral("--no-rate-limit")})
    {
        svc = std::make_unique<ServiceProcess>(args);
        QVERIFY2(svc->start(), qPrintable(svc->output()));
        c = std::make_unique<Client>(svc->api());
    }

    // Baseline registration body that passes every check; data rows override or remove single
    // fields from it. The empty registration_code is accepted because the default service does not
    // require codes.
    static QJsonObject validRegistration()
    {
        return QJsonObject{{"email", "ann@example.org"}, {"password", "0123456789"}, {"username", "ann_1"},
                           {"display_name", "Ann"}, {"registration_code", ""}};
    }

    // Reads one page of a channel's messages as the given user, optionally with a query string
    // such as "?before=<id>". It yields an empty array when the reply carries no "messages" array.
    QJsonArray page(const User &u, const QString &channel, const QString &query = {})
    {
        const Reply r = c->call("GET", QStringLiteral("/channels/%1/messages%2").arg(channel, query),
                                QJsonValue::Undefined, u.token);
        return r.obj().value("messages").toArray();
    }

private slots:
    // A new service per test function and per data row keeps accounts, communities and rate-limit
    // state from one case out of the next. Tests may replace it with a differently configured one.
    void init() { startService(); }
    // Releases the service and then the client that points at it, so the next init() launches a
    // new pair.
    void cleanup() { svc.reset(); c.reset(); }

    // Each row names a field change applied to validRegistration(), the expected HTTP status and
    // the error code (empty on success). The value "$remove" is a marker meaning delete the field
    // instead of setting it.
    void registration_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        auto row = [](const char *name, QJsonObject ch, int st, const char *code) {
            QTest::newRow(name) << ch << st << QString::fromLatin1(code);
        };
        row("valid", {}, 201, "");
        // A 10-character password passes, 9 fails and 129 fails. "  12345678" is 10 characters
        // only when its two leading spaces count, so its success shows the length is measured
        // untrimmed.
        row("password of exactly 10", {{"password", "abcdefghij"}}, 201, "");
        row("password spaces count, untrimmed", {{"password", "  12345678"}}, 201, "");
        // Username and display name are trimmed before they are validated and stored, so "  ann_1
        // " becomes "ann_1".
        row("username and name trimmed", {{"username", "  ann_1 "}, {"display_name", " Ann "}}, 201, "");
        row("code ignored when not required", {{"registration_code", "LX-WHATEVER"}}, 201, "");
        row("bad email", {{"email", "not-an-email"}}, 400, "invalid_registration");
        row("email with space", {{"email", "a b@example.org"}}, 400, "invalid_registration");
        row("password of 9", {{"password", "123456789"}}, 400, "invalid_registration");
        row("password of 129", {{"password", QString(129, 'x')}}, 400, "invalid_registration");
        row("password not text", {{"password", 1234567890}}, 400, "invalid_registration");
        // A username of 2 characters fails, and so does one of 25. A dash and non-Latin letters
        // also fail, while "ann_1" with digits and an underscore passes.
        row("username too short", {{"username", "ab"}}, 400, "invalid_registration");
        row("username too long", {{"username", QString(25, 'a')}}, 400, "invalid_registration");
        row("username with dash", {{"username", "ann-1"}}, 400, "invalid_registration");
        row("username cyrillic", {{"username", QStringLiteral("анна")}}, 400, "invalid_registration");
        // A display name of only spaces trims to empty and is refused, and 41 characters is too
        // long. A registration code of 65 characters is refused even though codes are not required
        // here.
        row("display name blank", {{"display_name", "   "}}, 400, "invalid_registration");
        row("display name of 41", {{"display_name", QString(41, 'n')}}, 400, "invalid_registration");
        row("code of 65", {{"registration_code", QString(65, 'c')}}, 400, "invalid_registration");
        row("email missing", {{"email", "$remove"}}, 400, "invalid_registration");
    }
    // Builds the request from the baseline plus the row's changes, then checks the status and
    // error code. Successes are checked further: the access token must be at least 43 characters,
    // and /me must return the trimmed names with both admin flags off. Logging in with the exact
    // password sent must also succeed.
    void registration()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(int, status);
        QFETCH(QString, code);
        QJsonObject body = validRegistration();
        // The "$remove" marker deletes the key; any other value inserts or overwrites it. The keys
        // in a row are distinct, so the iteration order does not matter.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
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
            // 32 bytes in unpadded base64 take 43 characters, which is where the minimum comes
            // from.
            QVERIFY(access.size() >= 43); // 256 bits
            const Reply me = c->call("GET", "/me", QJsonValue::Undefined, access);
            QCOMPARE(me.status, 200);
            // Compares against the trimmed request values, matching the trimming rows in
            // registration_data.
            QCOMPARE(me.obj().value("username").toString(), body.value("username").toString().trimmed());
            QCOMPARE(me.obj().value("display_name").toString(), body.value("display_name").toString().trimmed());
            QCOMPARE(me.obj().value("is_admin").toBool(), false);
            QCOMPARE(me.obj().value("mega_admin").toBool(), false);
            // The password was kept as sent, untrimmed.
            QCOMPARE(c->call("POST", "/auth/login", QJsonObject{{"email", body.value("email")},
                                                               {"password", body.value("password")}}).status, 200);
        }
    }

    // Checks the parts of registration that do not fit a table row: the code_required flag on GET,
    // malformed and non-object bodies, and duplicate detection.
    void registrationBodyAndConflicts()
    {
        // Without --code-required the service reports that no registration code is needed.
        QCOMPARE(c->call("GET", "/auth/register").obj().value("code_required").toBool(), false);
        // raw() sends the bytes as given, so truncated JSON reaches the server. The array on the
        // next line is valid JSON but not an object. Both give invalid_input, not
        // invalid_registration.
        QCOMPARE(c->raw("POST", c->api() + "/auth/register", "{not json").code(), QString("invalid_input"));
        QCOMPARE(c->call("POST", "/auth/register", QJsonArray{1}).code(), QString("invalid_input"));
        QCOMPARE(c->call("POST", "/auth/register", validRegistration()).status, 201);
        // Two clashes with the account just created: the same email in upper case with a new
        // username, and a new email with the username in upper case. Both give 409, so uniqueness
        // of email and of username ignores case.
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

    // Walks a session through login failures, login, refresh-token rotation with reuse detection,
    // and logout. Each step must affect only the session it belongs to.
    void loginRefreshLogout()
    {
        const User u = registerUser(*c, "bob");
        struct Case { QJsonValue body; int status; const char *code; };
        // A wrong password and an unknown email share one answer, 401 invalid_credentials, so the
        // reply does not reveal which was wrong. A missing or non-string field is a 400
        // invalid_input instead.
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
        // The email is padded and upper-cased, so login trims the email and ignores its case, just
        // as the registration conflict check does.
        const Reply login = c->call("POST", "/auth/login",
                                    QJsonObject{{"email", "  " + u.email.toUpper() + " "}, {"password", kPassword}});
        QCOMPARE(login.status, 200);
        const QString access = login.obj().value("access_token").toString();
        const QString refresh = login.obj().value("refresh_token").toString();
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, access).obj().value("id").toString(), u.id);

        // Rotation: the new pair works, the old refresh token is dead, and
        // presenting it again ends the whole session.
        const Reply r1 = c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", refresh}});
        // A successful refresh returns a new access token and a new refresh token, both different
        // from the old ones.
        QCOMPARE(r1.status, 200);
        const QString access2 = r1.obj().value("access_token").toString();
        const QString refresh2 = r1.obj().value("refresh_token").toString();
        QVERIFY(refresh2 != refresh && access2 != access);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, access2).status, 200);
        // The rotated-out refresh token is refused. After that, refresh2 and access2 from the same
        // session are refused too. u.token belongs to a separate session created at registration
        // and keeps working.
        const Reply reuse = c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", refresh}});
        QCOMPARE(reuse.status, 401);
        QCOMPARE(reuse.code(), QString("invalid_credentials"));
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", refresh2}}).status, 401);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, access2).status, 401);
        // The other session (from registration) is untouched.
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 200);

        // A non-string refresh token is malformed input (400); an unknown string is just bad
        // credentials (401).
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", 7}}).code(), QString("invalid_input"));
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", "made-up"}}).status, 401);

        // Logout answers 204 with an empty body and ends only the session of the token sent: both
        // u.token and u.refresh stop working.
        const Reply out = c->call("POST", "/auth/logout", QJsonValue::Undefined, u.token);
        QCOMPARE(out.status, 204);
        QVERIFY(out.raw.isEmpty());
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 401);
        QCOMPARE(c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", u.refresh}}).status, 401);
        // A request with no token at all gets the same 401 invalid_credentials as a revoked one.
        const Reply none = c->call("GET", "/me");
        QCOMPARE(none.status, 401);
        QCOMPARE(none.code(), QString("invalid_credentials"));
    }

    // Restarts the service with an access-token TTL of 1 and waits 1300 ms. By then the
    // registration access token is expected to be rejected, while its refresh token must still
    // yield a working new access token.
    void accessTokenExpires()
    {
        startService({"--no-rate-limit", "--access-token-ttl", "1"});
        const User u = registerUser(*c, "short");
        QTest::qWait(1300);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 401);
        const Reply r = c->call("POST", "/auth/refresh", QJsonObject{{"refresh_token", u.refresh}});
        QCOMPARE(r.status, 200);
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, r.obj().value("access_token").toString()).status, 200);
    }

    // Exercises registration under --code-required. It covers missing and unknown codes, a
    // hand-added code, admin-generated codes and their format, and single use. It also checks that
    // the database never holds a plain code, and the admin listing before and after the user who
    // used a code is deleted.
    void registrationCodes()
    {
        startService({"--no-rate-limit", "--code-required"});
        QCOMPARE(c->call("GET", "/auth/register").obj().value("code_required").toBool(), true);
        // Registers a user whose email, username and display name all derive from username, using
        // the given code.
        auto attempt = [&](const QString &username, const QString &code) {
            QJsonObject b{{"email", username + "@example.org"}, {"password", kPassword}, {"username", username},
                          {"display_name", username}, {"registration_code", code}};
            return c->call("POST", "/auth/register", b);
        };
        // A code of only spaces counts as missing (registration_code_required). That is distinct
        // from a well-formed but unknown code (invalid_registration_code).
        QCOMPARE(attempt("nocode", "  ").code(), QString("registration_code_required"));
        QCOMPARE(attempt("wrong", "LX-AAAAAAAAAAAAAAAA").code(), QString("invalid_registration_code"));

        // A first account through a hand-added code, then made an administrator.
        QCOMPARE(svc->admin({"add-code", "starter-code"}), 0);
        // A second add-code with the same value must return a non-zero exit status.
        QVERIFY(svc->admin({"add-code", "starter-code"}) != 0); // exists already
        // The hand-added code is accepted with surrounding spaces and in upper case, so matching
        // trims and ignores case. The next line shows it is then used up.
        const Reply first = attempt("admin1", " STARTER-CODE ");
        QCOMPARE(first.status, 201);
        QCOMPARE(attempt("again", "starter-code").code(), QString("invalid_registration_code"));
        // grant fails for an email with no account and succeeds for admin1. The token issued
        // before the grant then reports is_admin on /me, but not mega_admin.
        QVERIFY(svc->admin({"grant", "nobody@example.org"}) != 0);
        QCOMPARE(svc->admin({"grant", "admin1@example.org"}), 0);
        const QString adminToken = first.obj().value("access_token").toString();
        const Reply me = c->call("GET", "/me", QJsonValue::Undefined, adminToken);
        QCOMPARE(me.obj().value("is_admin").toBool(), true);
        QCOMPARE(me.obj().value("mega_admin").toBool(), false);

        // count must be a JSON integer in range. 0 and 21 are refused as out of range, and the
        // string "5" and 2.5 as the wrong type; 3 is accepted below.
        for (const QJsonValue &bad : {QJsonValue(0), QJsonValue(21), QJsonValue("5"), QJsonValue(2.5)})
            QCOMPARE(c->call("POST", "/admin/registration-codes", QJsonObject{{"count", bad}}, adminToken).code(),
                     QString("invalid_input"));
        const Reply made = c->call("POST", "/admin/registration-codes", QJsonObject{{"count", 3}}, adminToken);
        QCOMPARE(made.status, 201);
        const QJsonArray codes = made.obj().value("codes").toArray();
        QCOMPARE(codes.size(), 3);
        // Generated codes are "LX-" plus 16 characters from an alphabet that leaves out I, O, 0
        // and 1.
        static const QRegularExpression shape("^LX-[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{16}$");
        for (const QJsonValue &v : codes)
            QVERIFY2(shape.match(v.toString()).hasMatch(), qPrintable(v.toString()));

        // codes[1] is used in lower case, which again shows case-insensitive matching. A second
        // use of it fails.
        const QString used = codes[1].toString();
        QCOMPARE(attempt("newbie", used.toLower()).status, 201); // case does not matter
        QCOMPARE(attempt("second", used).code(), QString("invalid_registration_code"));

        // The database never holds a code in the clear.
        {
            // Scans the raw SQLite file and its write-ahead log ("-wal") for the plain text of
            // each generated code. A missing WAL file reads as empty, so the check still covers
            // the main file.
            QFile db(svc->dbPath());
            QVERIFY(db.open(QIODevice::ReadOnly));
            const QByteArray all = db.readAll();
            QFile wal(svc->dbPath() + "-wal");
            const QByteArray walData = wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
            for (const QJsonValue &v : codes)
                QVERIFY(!all.contains(v.toString().toLatin1()) && !walData.contains(v.toString().toLatin1()));
        }

        // The list holds four entries: the hand-added code plus the three generated ones. The
        // hand-added entry has a null hint. A generated entry's hint is the last four characters
        // of its code, as the comparison with used.right(4) shows.
        Reply list = c->call("GET", "/admin/registration-codes", QJsonValue::Undefined, adminToken);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.arr().size(), 4);
        QJsonObject usedEntry, handEntry;
        // Counts entries whose used_at is null. Only codes[0] and codes[2] are unused at this
        // point, hence 2.
        int free = 0;
        for (const QJsonValue &v : list.arr()) {
            const QJsonObject o = v.toObject();
            QVERIFY(o.contains("used_at")); // always sent
            if (o.value("hint").isNull())
                handEntry = o;
            else if (o.value("hint").toString() == used.right(4))
                usedEntry = o;
            if (o.value("used_at").isNull())
                ++free;
            QVERIFY(!o.value("created_at").toString().isEmpty());
        }
        QCOMPARE(free, 2);
        // For generated codes, created_by is the creating admin's username. For the hand-added
        // code it is null, and its user is admin1.
        QCOMPARE(usedEntry.value("created_by").toString(), QString("admin1"));
        QCOMPARE(usedEntry.value("used_by_username").toString(), QString("newbie"));
        QCOMPARE(usedEntry.value("used_by_email").toString(), QString("newbie@example.org"));
        QVERIFY(handEntry.value("created_by").isNull());
        QCOMPARE(handEntry.value("used_by_username").toString(), QString("admin1"));

        // A deleted account leaves the code used, with nobody shown.
        QCOMPARE(svc->admin({"delete-account", "newbie@example.org"}), 0);
        // After newbie is deleted, the entry keeps its used_at, so the code stays spent, but every
        // used_by_* field becomes null.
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
        // Registers a regular user with the last free code. The admin endpoints then answer 403
        // forbidden to that token, for both listing and creating.
        const User plain = registerUser(*c, "plain", codes[2].toString());
        QCOMPARE(c->call("GET", "/admin/registration-codes", QJsonValue::Undefined, plain.token).code(),
                 QString("forbidden"));
        QCOMPARE(c->call("POST", "/admin/registration-codes", QJsonObject{{"count", 1}}, plain.token).status, 403);
    }

    // Shows what the admin commands do to accounts and communities. grant --mega sets both flags.
    // delete-account stops login and hands a shared community to the highest remaining role. An
    // unknown command fails.
    void adminCommands()
    {
        const User owner = registerUser(*c, "owner");
        const User admin = registerUser(*c, "admin");
        const User member = registerUser(*c, "member");
        const QString shared = createCommunity(*c, owner, "Shared");
        const QString alone = createCommunity(*c, owner, "Alone");
        addMember(*c, owner, shared, member);
        addMember(*c, owner, shared, admin, "administrator");
        // admin holds the administrator role in Shared, while member was added without a role
        // argument. So once the owner is deleted, admin is the one expected to become owner.
        QCOMPARE(svc->admin({"grant", admin.email, "--mega"}), 0);
        const QJsonObject me = c->call("GET", "/me", QJsonValue::Undefined, admin.token).obj();
        QVERIFY(me.value("is_admin").toBool() && me.value("mega_admin").toBool());
        QCOMPARE(svc->admin({"delete-account", owner.email}), 0);
        QCOMPARE(c->call("POST", "/auth/login", QJsonObject{{"email", owner.email}, {"password", kPassword}}).status, 401);
        // The administrator, the highest remaining role, now owns the shared community.
        const QJsonArray mine = c->call("GET", "/communities", QJsonValue::Undefined, admin.token).arr();
        // admin was never added to Alone, so only Shared appears in its list. The test does not
        // look at what happened to Alone.
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].toObject().value("id").toString(), shared);
        QCOMPARE(mine[0].toObject().value("role").toString(), QString("owner"));
        QVERIFY(alone != shared);
        // An unknown admin command must exit with a non-zero status.
        QVERIFY(svc->admin({"frobnicate"}) != 0);
    }

    // Checks community creation limits, trimming and listing, updating, invisibility to
    // non-members, that the owner cannot leave, and deletion.
    void communities()
    {
        const User u = registerUser(*c, "carol");
        const User stranger = registerUser(*c, "stranger");
        struct Case { QJsonValue body; int status; };
        // The name must be non-blank after trimming and at most 80 characters; the description may
        // be at most 400. The last row, with exactly 80 and 400, is accepted, so the list below
        // already holds one community.
        const Case cases[] = {
            {QJsonObject{{"name", ""}, {"description", ""}}, 400},
            {QJsonObject{{"name", "   "}, {"description", ""}}, 400},
            {QJsonObject{{"name", QString(81, 'n')}, {"description", ""}}, 400},
            {QJsonObject{{"name", "Ok"}, {"description", QString(401, 'd')}}, 400},
            {QJsonObject{{"name", 12}, {"description", ""}}, 400},
            {QJsonObject{{"name", QString(80, 'n')}, {"description", QString(400, 'd')}}, 201},
        };
        for (const Case &k : cases) {
            const Reply r = c->call("POST", "/communities", k.body, u.token);
            QCOMPARE(r.status, k.status);
            if (k.status == 400)
                QCOMPARE(r.code(), QString("invalid_input"));
        }
        // Leading and trailing spaces are trimmed from name and description, Cyrillic text
        // included.
        const Reply made = c->call("POST", "/communities", QJsonObject{{"name", "  Друзья  "}, {"description", " про нас "}}, u.token);
        QCOMPARE(made.status, 201);
        const QString id = made.obj().value("id").toString();
        // Community ids contain only letters, digits, '_' and '-', so they can go into paths
        // without escaping.
        static const QRegularExpression urlSafe("^[A-Za-z0-9_-]+$");
        QVERIFY(urlSafe.match(id).hasMatch());
        QJsonArray list = c->call("GET", "/communities", QJsonValue::Undefined, u.token).arr();
        // Two communities: the 80-character one from the table, then this one at index 1 of the
        // reply.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].toObject().value("name").toString(), QStringLiteral("Друзья"));
        QCOMPARE(list[1].toObject().value("description").toString(), QStringLiteral("про нас"));
        QCOMPARE(list[1].toObject().value("role").toString(), QString("owner"));

        // PATCH answers 204 and the rename shows in the list. An empty name is refused, as it is
        // on creation.
        QCOMPARE(c->call("PATCH", "/communities/" + id, QJsonObject{{"name", "New"}, {"description", ""}}, u.token).status, 204);
        QCOMPARE(c->call("PATCH", "/communities/" + id, QJsonObject{{"name", ""}}, u.token).code(), QString("invalid_input"));
        QCOMPARE(c->call("GET", "/communities", QJsonValue::Undefined, u.token).arr()[1].toObject().value("name").toString(), QString("New"));

        // Someone who is not a member sees nothing of it.
        const char *paths[][2] = {{"GET", "/channels"}, {"GET", "/members"}, {"GET", "/bans"}, {"PATCH", ""},
                                  {"DELETE", ""}, {"POST", "/leave"}, {"GET", "/voice/presence"}};
        // A non-member gets 404 not_found on every community route, including a PATCH with a valid
        // body. It never gets 403, so the reply does not reveal that the community exists.
        for (const auto &p : paths) {
            const Reply r = c->call(p[0], "/communities/" + id + p[1],
                                    QByteArray(p[0]) == "PATCH" ? QJsonValue(QJsonObject{{"name", "x"}}) : QJsonValue::Undefined,
                                    stranger.token);
            QCOMPARE(r.status, 404);
            QCOMPARE(r.code(), QString("not_found"));
        }
        // The owner cannot leave (owner_must_transfer) but may delete. After deletion the
        // community's routes answer 404 and the owner's list drops back to one.
        QCOMPARE(c->call("POST", "/communities/" + id + "/leave", QJsonValue::Undefined, u.token).code(),
                 QString("owner_must_transfer"));
        QCOMPARE(c->call("DELETE", "/communities/" + id, QJsonValue::Undefined, u.token).status, 204);
        QCOMPARE(c->call("GET", "/communities/" + id + "/channels", QJsonValue::Undefined, u.token).status, 404);
        QCOMPARE(c->call("GET", "/communities", QJsonValue::Undefined, u.token).arr().size(), 1);
    }

    // Rows change the base channel body built in channels(). Besides "$remove", the markers
    // "$category" and "$text" are replaced with the ids of the category and the text channel
    // created for that row.
    void channels_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<int>("status");
        auto row = [](const char *n, QJsonObject ch, int st) { QTest::newRow(n) << ch << st; };
        row("text at top level", {}, 201);
        row("voice", {{"kind", "voice"}}, 201);
        row("category", {{"kind", "category"}}, 201);
        // position must be a whole JSON number from 0 to 2147483647, the 32-bit signed maximum.
        // 2147483648, -1, 1.5, the string "3" and a missing position are all refused.
        row("largest position", {{"position", 2147483647.0}}, 201);
        // description may be left out entirely.
        row("no description", {{"description", "$remove"}}, 201);
        row("unknown kind", {{"kind", "video"}}, 400);
        row("position negative", {{"position", -1}}, 400);
        row("position too large", {{"position", 2147483648.0}}, 400);
        row("position fraction", {{"position", 1.5}}, 400);
        row("position as text", {{"position", "3"}}, 400);
        row("position missing", {{"position", "$remove"}}, 400);
        row("name of 81", {{"name", QString(81, 'x')}}, 400);
        // parent_id must name an existing category, and a category may not have a parent itself.
        // Text and voice channels may sit inside a category.
        row("parent unknown", {{"parent_id", "nosuchchannel"}}, 400);
        row("parent is a text channel", {{"parent_id", "$text"}}, 400);
        row("category inside category", {{"kind", "category"}, {"parent_id", "$category"}}, 400);
        row("text inside category", {{"parent_id", "$category"}}, 201);
        row("voice inside category", {{"kind", "voice"}, {"parent_id", "$category"}}, 201);
    }
    // Creates a category "Cat" and a text channel "txt" first, then posts the row's body. A
    // refusal must leave exactly those two channels. A success must add a third one with a trimmed
    // name, the requested kind, parent and position, and unread false for its creator.
    void channels()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(int, status);
        const User u = registerUser(*c, "dave");
        const QString community = createCommunity(*c, u);
        const QString category = createChannel(*c, u, community, "category", QJsonValue::Null, "Cat");
        const QString text = createChannel(*c, u, community, "text", QJsonValue::Null, "txt");
        QJsonObject body{{"name", "  new  "}, {"description", " topic "}, {"kind", "text"}, {"parent_id", QJsonValue::Null}, {"position", 3}};
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // Markers are swapped for real ids before the insert, so "$category" becomes the
            // category's id.
            QJsonValue v = it.value();
            if (v == QJsonValue("$category")) v = category;
            if (v == QJsonValue("$text")) v = text;
            if (v == QJsonValue("$remove")) body.remove(it.key()); else body.insert(it.key(), v);
        }
        const Reply r = c->call("POST", "/communities/" + community + "/channels", body, u.token);
        QCOMPARE(r.status, status);
        const QJsonArray list = c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr();
        if (status != 201) {
            QCOMPARE(r.code(), QString("invalid_input"));
            // Still two channels means the refused request created nothing.
            QCOMPARE(list.size(), 2);
            return;
        }
        QCOMPARE(list.size(), 3);
        const QString id = r.obj().value("id").toString();
        QJsonObject made;
        // Finds the new channel by id, since its place in the list depends on positions.
        for (const QJsonValue &v : list)
            if (v.toObject().value("id").toString() == id)
                made = v.toObject();
        QCOMPARE(made.value("name").toString(), QString("new"));
        QCOMPARE(made.value("kind").toString(), body.value("kind").toString());
        QCOMPARE(made.value("parent_id").isNull(), body.value("parent_id").isNull());
        if (!body.value("parent_id").isNull())
            QCOMPARE(made.value("parent_id").toString(), category);
        QCOMPARE(made.value("position").toDouble(), body.value("position").toDouble());
        QCOMPARE(made.value("unread").toBool(), false);
    }

    // Shows how channels are ordered, which fields PATCH may change, and what deleting a category
    // does to its children.
    void channelOrderEditDelete()
    {
        const User u = registerUser(*c, "erin");
        const QString community = createCommunity(*c, u);
        auto make = [&](const char *name, const char *kind, int position, const QJsonValue &parent = QJsonValue::Null) {
            return c->call("POST", "/communities/" + community + "/channels",
                           QJsonObject{{"name", name}, {"description", ""}, {"kind", kind}, {"parent_id", parent}, {"position", position}},
                           u.token).obj().value("id").toString();
        };
        // Positions are cat 5, b 2 inside cat, a 1 and d 2. The list is flat and ordered by
        // position, then by creation, so the b/d tie at 2 puts b first: a, b, d, cat.
        const QString cat = make("cat", "category", 5);
        const QString b = make("b", "text", 2, cat);
        const QString a = make("a", "voice", 1);
        const QString d = make("d", "text", 2);
        auto names = [&] {
            QStringList out;
            for (const QJsonValue &v : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr())
                out << v.toObject().value("name").toString();
            return out;
        };
        QCOMPARE(names(), QStringList({"a", "b", "d", "cat"})); // by position, then creation
        // The kind never changes; a channel cannot hold itself.
        const QString path = "/communities/" + community + "/channels/";
        // PATCH takes the full channel body. Changing d's kind to voice is refused, and so is
        // making cat its own parent.
        QCOMPARE(c->call("PATCH", path + d, QJsonObject{{"name", "d"}, {"description", ""}, {"kind", "voice"}, {"parent_id", QJsonValue::Null}, {"position", 0}}, u.token).code(), QString("invalid_input"));
        QCOMPARE(c->call("PATCH", path + cat, QJsonObject{{"name", "cat"}, {"description", ""}, {"kind", "category"}, {"parent_id", cat}, {"position", 0}}, u.token).status, 400);
        // Moving d into cat as d2 with position 0 puts it first, ahead of a at 1.
        QCOMPARE(c->call("PATCH", path + d, QJsonObject{{"name", "d2"}, {"description", "x"}, {"kind", "text"}, {"parent_id", cat}, {"position", 0}}, u.token).status, 204);
        QCOMPARE(names(), QStringList({"d2", "a", "b", "cat"}));
        // PATCH on an unknown channel id answers 404.
        QCOMPARE(c->call("PATCH", path + "nosuch", QJsonObject{{"name", "x"}, {"description", ""}, {"kind", "text"}, {"parent_id", QJsonValue::Null}, {"position", 0}}, u.token).status, 404);
        // Deleting a category keeps its channels, now at the top level.
        QCOMPARE(c->call("DELETE", path + cat, QJsonValue::Undefined, u.token).status, 204);
        // After cat is deleted, its former children remain with a null parent_id, and only cat
        // leaves the list. Deleting it a second time answers 404.
        for (const QJsonValue &v : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr())
            QVERIFY(v.toObject().value("parent_id").isNull());
        QCOMPARE(names(), QStringList({"d2", "a", "b"}));
        QCOMPARE(c->call("DELETE", path + cat, QJsonValue::Undefined, u.token).status, 404);
        // a and b exist only to take part in the ordering; their ids are not used.
        Q_UNUSED(b);
        Q_UNUSED(a);
    }

    // Covers invite creation rules and the code format. It then tries joining with valid, unknown,
    // malformed, used-up and expired codes, and shows that a ban overrides any invite.
    void invites()
    {
        const User owner = registerUser(*c, "frank");
        const User guest = registerUser(*c, "guest");
        const User late = registerUser(*c, "late");
        const QString community = createCommunity(*c, owner);
        const QString path = "/communities/" + community + "/invites";
        // Refused bodies: 2 uses, 2 hours, a string count, a missing count and 1000.5 uses. Two
        // uses is refused, while 1 use over 1 hour is accepted below and createInvite later makes
        // one with 5.
        const QJsonObject bad[] = {
            {{"max_uses", 2}, {"expires_in_hours", 24}}, {{"max_uses", 1}, {"expires_in_hours", 2}},
            {{"max_uses", "1"}, {"expires_in_hours", 24}}, {{"expires_in_hours", 24}},
            {{"max_uses", 1000.5}, {"expires_in_hours", 24}},
        };
        for (const QJsonObject &b : bad)
            QCOMPARE(c->call("POST", path, b, owner.token).code(), QString("invalid_input"));
        const Reply made = c->call("POST", path, QJsonObject{{"max_uses", 1}, {"expires_in_hours", 1}}, owner.token);
        QCOMPARE(made.status, 201);
        const QString code = made.obj().value("code").toString();
        // Invite codes are 64 lower-case hexadecimal characters.
        static const QRegularExpression hex64("^[0-9a-f]{64}$");
        QVERIFY(hex64.match(code).hasMatch());

        // Joins as the given user, sending any JSON value as the code.
        auto join = [&](const User &u, const QJsonValue &codeValue) {
            return c->call("POST", "/invites/join", QJsonObject{{"code", codeValue}}, u.token);
        };
        // Unknown codes, the empty string included, give not_found. A value over 64 characters or
        // of the wrong type is invalid_input.
        QCOMPARE(join(guest, "0000").code(), QString("not_found"));
        QCOMPARE(join(guest, "").code(), QString("not_found"));
        QCOMPARE(join(guest, QString(65, 'a')).code(), QString("invalid_input"));
        QCOMPARE(join(guest, 5).code(), QString("invalid_input"));
        // The code is trimmed before lookup. A join by someone already in the community answers
        // 200 without spending a use, which is why late finds the single use taken by guest.
        QCOMPARE(join(guest, "  " + code + "  ").status, 200);
        QCOMPARE(join(guest, code).status, 200); // already in: nothing used up
        QCOMPARE(join(late, code).code(), QString("not_found")); // the single use is gone
        QCOMPARE(c->call("GET", "/communities", QJsonValue::Undefined, guest.token).arr()[0].toObject().value("role").toString(), QString("member"));

        // Expired invites are refused.
        const QString expiring = createInvite(*c, owner, community, 5);
        {
            // Forces the invite made with 5 uses to expire by writing expires_at = 0 straight into
            // the service database, through a separate connection named "peek". The block ends
            // db's lifetime before removeDatabase, which Qt needs in order to drop the connection
            // cleanly.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
            db.setDatabaseName(svc->dbPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("UPDATE invites SET expires_at = 0 WHERE max_uses = 5"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("peek");
        QCOMPARE(join(late, expiring).code(), QString("not_found"));

        // A banned login stays out, whatever invite it brings.
        QCOMPARE(c->call("POST", "/communities/" + community + "/bans", QJsonObject{{"username", "late"}}, owner.token).status, 204);
        // The ban is by username. Even a brand-new invite then yields forbidden rather than
        // not_found.
        QCOMPARE(join(late, createInvite(*c, owner, community)).code(), QString("forbidden"));
    }

    // Sends 120 messages and checks the id format and ordering, the backward paging protocol, the
    // fields of one message, and rejection of malformed before values.
    void messagesPagingAndIds()
    {
        const User u = registerUser(*c, "gina");
        const QString community = createCommunity(*c, u);
        const QString channel = createChannel(*c, u, community);
        QStringList ids;
        for (int i = 0; i < 120; ++i)
            ids << sendMessage(*c, u, channel, QStringLiteral("message %1").arg(i));
        // Ids are decimal strings above 2^53, beyond the exact integers of a JSON double, so they
        // travel as text. Each id must be greater than the one before.
        for (int i = 0; i < ids.size(); ++i) {
            bool ok = false;
            const qulonglong v = ids[i].toULongLong(&ok);
            QVERIFY(ok && v > (1ULL << 53));
            if (i > 0)
                QVERIFY(v > ids[i - 1].toULongLong());
        }
        QStringList seen;
        QString before;
        int pages = 0;
        // Pages come newest first, at most 50 each, and next_before is the id of the oldest
        // message on the page. Prepending rebuilds oldest-first order. 120 messages give pages of
        // 50, 50 and 20, then a null next_before ends the loop; the pages < 10 bound stops a loop
        // that never ends.
        do {
            const Reply r = c->call("GET", "/channels/" + channel + "/messages" + (before.isEmpty() ? QString() : "?before=" + before),
                                    QJsonValue::Undefined, u.token);
            QCOMPARE(r.status, 200);
            const QJsonArray msgs = r.obj().value("messages").toArray();
            QVERIFY(msgs.size() <= 50);
            for (const QJsonValue &m : msgs)
                seen.prepend(m.toObject().value("id").toString());
            const QJsonValue next = r.obj().value("next_before");
            before = next.isNull() ? QString() : next.toString();
            if (!before.isEmpty())
                QCOMPARE(before, msgs.last().toObject().value("id").toString());
            ++pages;
        } while (!before.isEmpty() && pages < 10);
        QCOMPARE(pages, 3);
        QCOMPARE(seen, ids);

        // The first entry of the first page is the newest message, "message 119".
        const QJsonObject m = page(u, channel)[0].toObject();
        QCOMPARE(m.value("body").toString(), QString("message 119"));
        QCOMPARE(m.value("author_id").toString(), u.id);
        QCOMPARE(m.value("author_name").toString(), u.displayName);
        QCOMPARE(m.value("mega_admin").toBool(), false);
        // created_at is ISO 8601 with milliseconds and a trailing Z for UTC.
        QVERIFY(QDateTime::fromString(m.value("created_at").toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(m.value("created_at").toString().endsWith('Z'));
        QVERIFY(m.value("edited_at").isNull());
        QVERIFY(m.value("reactions").isArray());

        // before must be a decimal id in range. Letters, a minus sign, and a 20-digit number too
        // large for 64 bits each give invalid_input.
        for (const char *q : {"?before=abc", "?before=-5", "?before=99999999999999999999"})
            QCOMPARE(c->call("GET", "/channels/" + channel + "/messages" + q, QJsonValue::Undefined, u.token).code(), QString("invalid_input"));
    }

    // Each row is a complete message body with its expected status.
    void messageBodies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("plain") << QJsonObject{{"body", "hi"}} << 201;
        // The 2000 limit applies after trimming and counts UTF-16 units. 😀 is a surrogate pair, so
        // 1000 of them are 2000 units and accepted, while one more "x" makes 2001 and is refused.
        QTest::newRow("2000 after trimming") << QJsonObject{{"body", "  " + QString(2000, 'x') + "\n"}} << 201;
        QTest::newRow("2000 in UTF-16 units") << QJsonObject{{"body", QStringLiteral("😀").repeated(1000)}} << 201;
        QTest::newRow("2001 in UTF-16 units") << QJsonObject{{"body", QStringLiteral("😀").repeated(1000) + "x"}} << 400;
        QTest::newRow("2001") << QJsonObject{{"body", QString(2001, 'x')}} << 400;
        QTest::newRow("blank") << QJsonObject{{"body", " \n\t "}} << 400;
        QTest::newRow("not text") << QJsonObject{{"body", 5}} << 400;
        QTest::newRow("missing") << QJsonObject{} << 400;
        // reply_to must be a string of digits. A well-formed id that matches no message gives 404
        // rather than 400.
        QTest::newRow("reply_to a number") << QJsonObject{{"body", "x"}, {"reply_to", 12345}} << 400;
        QTest::newRow("reply_to not digits") << QJsonObject{{"body", "x"}, {"reply_to", "12a"}} << 400;
        QTest::newRow("reply_to unknown") << QJsonObject{{"body", "x"}, {"reply_to", "9007199254740993"}} << 404;
        // When present, client_message_id must be a UUID string.
        QTest::newRow("client id not a uuid") << QJsonObject{{"body", "x"}, {"client_message_id", "123"}} << 400;
        QTest::newRow("client id uuid") << QJsonObject{{"body", "x"}, {"client_message_id", "1b4e28ba-2fa1-4d2e-883f-0016d3cca427"}} << 201;
    }
    // Each row runs on a new service. A created message must appear alone on the first page with
    // its body trimmed; a refused one must leave the channel empty.
    void messageBodies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const User u = registerUser(*c, "hank");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        const Reply r = c->call("POST", "/channels/" + channel + "/messages", body, u.token);
        QCOMPARE(r.status, status);
        QCOMPARE(page(u, channel).size(), status == 201 ? 1 : 0);
        if (status == 201)
            QCOMPARE(r.obj().value("body").toString(), body.value("body").toString().trimmed());
    }

    // Sending twice with the same client_message_id as the same user yields one message and the
    // same id both times. The second reply only has to be some 2xx status.
    void idempotentSend()
    {
        const User u = registerUser(*c, "ivy");
        const User w = registerUser(*c, "walt");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, w);
        const QString channel = createChannel(*c, u, community);
        const QJsonObject body{{"body", "once"}, {"reply_to", QJsonValue::Null}, {"client_message_id", "6f1c2d9e-7b5a-4c3d-9e8f-0a1b2c3d4e5f"}};
        const Reply a = c->call("POST", "/channels/" + channel + "/messages", body, u.token);
        const Reply b = c->call("POST", "/channels/" + channel + "/messages", body, u.token);
        QVERIFY(a.status / 100 == 2 && b.status / 100 == 2);
        QCOMPARE(b.obj().value("id").toString(), a.obj().value("id").toString());
        QCOMPARE(page(u, channel).size(), 1);
        // The same id from someone else is another message.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/messages", body, w.token).status, 201);
        // Two messages after walt reuses the id means deduplication is scoped to the author.
        QCOMPARE(page(u, channel).size(), 2);
    }

    // Covers replies, who may edit and delete, and what a reply shows once the message it answers
    // is edited or deleted.
    void repliesEditsDeletes()
    {
        const User u = registerUser(*c, "jack");
        const User m = registerUser(*c, "mod");
        const User o = registerUser(*c, "other");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, m, "moderator");
        addMember(*c, u, community, o);
        const QString channel = createChannel(*c, u, community);
        const QString first = sendMessage(*c, o, channel, "question?");
        const QString answer = sendMessage(*c, u, channel, "answer", first);
        // The newest message comes first, so index 0 is the answer. Its reply_body is the current
        // text of the message it replies to.
        QJsonObject a = page(u, channel)[0].toObject();
        QCOMPARE(a.value("reply_to").toString(), first);
        QCOMPARE(a.value("reply_body").toString(), QString("question?"));

        const QString path = "/channels/" + channel + "/messages/";
        // Only the author may edit: the community owner gets forbidden, and a blank edit by the
        // author is invalid_input. Edits are trimmed and set edited_at, and an unknown id gives
        // 404.
        QCOMPARE(c->call("PATCH", path + first, QJsonObject{{"body", "hijack"}}, u.token).code(), QString("forbidden"));
        QCOMPARE(c->call("PATCH", path + first, QJsonObject{{"body", "  "}}, o.token).code(), QString("invalid_input"));
        QCOMPARE(c->call("PATCH", path + first, QJsonObject{{"body", " question, edited "}}, o.token).status, 204);
        QCOMPARE(c->call("PATCH", path + "123", QJsonObject{{"body", "x"}}, o.token).status, 404);
        // msgs[1] is the older question, and the answer's reply_body already shows the edited
        // text.
        const QJsonArray msgs = page(u, channel);
        QCOMPARE(msgs[1].toObject().value("body").toString(), QString("question, edited"));
        QVERIFY(!msgs[1].toObject().value("edited_at").isNull());
        QCOMPARE(msgs[0].toObject().value("reply_body").toString(), QString("question, edited"));

        // A member deletes only their own; a moderator may delete any.
        QCOMPARE(c->call("DELETE", path + answer, QJsonValue::Undefined, o.token).code(), QString("forbidden"));
        // After the moderator deletes the question, the answer keeps reply_to but its reply_body
        // becomes null, and a second delete gives 404. Once the owner deletes the answer, the page
        // is empty because deleted messages are not listed.
        QCOMPARE(c->call("DELETE", path + first, QJsonValue::Undefined, m.token).status, 204);
        a = page(u, channel)[0].toObject();
        QCOMPARE(a.value("reply_to").toString(), first);
        QVERIFY(a.value("reply_body").isNull());
        QCOMPARE(c->call("DELETE", path + first, QJsonValue::Undefined, m.token).status, 404);
        QCOMPARE(c->call("DELETE", path + answer, QJsonValue::Undefined, u.token).status, 204);
        QCOMPARE(page(u, channel).size(), 0);
    }

    // Covers toggling reactions, validation of emoji and enabled, and the per-viewer summary
    // attached to each message.
    void reactions()
    {
        const User u = registerUser(*c, "kate");
        const User v = registerUser(*c, "leo");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, v);
        const QString channel = createChannel(*c, u, community);
        const QString msg = sendMessage(*c, u, channel, "react to me");
        const QString path = "/channels/" + channel + "/messages/" + msg + "/reaction";
        auto react = [&](const User &who, const QJsonValue &emoji, const QJsonValue &enabled) {
            return c->call("POST", path, QJsonObject{{"emoji", emoji}, {"enabled", enabled}}, who.token);
        };
        // Enabling the same emoji twice is accepted yet counts once for that user, as the count of
        // 2 below shows.
        QCOMPARE(react(u, QStringLiteral("👍"), true).status, 204);
        QCOMPARE(react(u, QStringLiteral("👍"), true).status, 204); // one per emoji per user
        QCOMPARE(react(v, QStringLiteral("👍"), true).status, 204);
        QCOMPARE(react(v, QStringLiteral("❤️"), true).status, 204);
        // Refused emoji values are letters, an empty string, a space, a number, and 33 copies of
        // U+2764. enabled must be a JSON boolean, not "yes".
        for (const QJsonValue &bad : {QJsonValue("abc"), QJsonValue(""), QJsonValue(" "), QJsonValue(1), QJsonValue(QString(33, QChar(0x2764)))})
            QCOMPARE(react(u, bad, true).code(), QString("invalid_input"));
        QCOMPARE(react(u, QStringLiteral("👍"), "yes").code(), QString("invalid_input"));

        auto reactionsSeenBy = [&](const User &who) { return page(who, channel)[0].toObject().value("reactions").toArray(); };
        // Reactions come as one entry per emoji, with a total count and a mine flag for the
        // viewer. Here 👍, added first, is listed first.
        QJsonArray r = reactionsSeenBy(u);
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].toObject().value("emoji").toString(), QStringLiteral("👍"));
        QCOMPARE(r[0].toObject().value("count").toInt(), 2);
        QCOMPARE(r[0].toObject().value("mine").toBool(), true);
        QCOMPARE(r[1].toObject().value("emoji").toString(), QStringLiteral("❤️"));
        QCOMPARE(r[1].toObject().value("mine").toBool(), false);
        // For leo the ❤️ entry has mine true, so mine depends on who asks.
        QCOMPARE(reactionsSeenBy(v)[1].toObject().value("mine").toBool(), true);

        // Disabling can be repeated too. With leo's ❤️ gone that emoji disappears, and 👍 still
        // counts 2.
        QCOMPARE(react(v, QStringLiteral("❤️"), false).status, 204);
        QCOMPARE(react(v, QStringLiteral("❤️"), false).status, 204);
        r = reactionsSeenBy(u);
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].toObject().value("count").toInt(), 2);
        // No message with id 1 exists in this channel, so reacting to it gives 404.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/messages/1/reaction", QJsonObject{{"emoji", "👍"}, {"enabled", true}}, u.token).status, 404);
    }

    // Covers per-user read markers in a text channel, the unread flag they drive in the channel
    // list, and that voice channels have no message routes.
    void readMarkersAndUnread()
    {
        const User u = registerUser(*c, "mia");
        const User v = registerUser(*c, "ned");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, v);
        const QString channel = createChannel(*c, u, community);
        const QString voice = createChannel(*c, u, community, "voice");
        // Returns the unread flag of the text channel from the viewer's channel list, or false if
        // the channel is not listed.
        auto unread = [&](const User &who) {
            for (const QJsonValue &x : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, who.token).arr())
                if (x.toObject().value("id").toString() == channel)
                    return x.toObject().value("unread").toBool();
            return false;
        };
        // last_read comes with a message page and is null before the user marks anything.
        auto lastRead = [&](const User &who) {
            return c->call("GET", "/channels/" + channel + "/messages", QJsonValue::Undefined, who.token).obj().value("last_read");
        };
        const QString a = sendMessage(*c, u, channel, "one");
        QVERIFY(!unread(u)); // one's own message is not news
        QVERIFY(unread(v));
        QVERIFY(lastRead(v).isNull());
        const QString b = sendMessage(*c, u, channel, "two");
        // Marking a as read is not enough while the newer b exists; marking b clears unread.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", a}}, v.token).status, 204);
        QCOMPARE(lastRead(v).toString(), a);
        QVERIFY(unread(v));
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", b}}, v.token).status, 204);
        QVERIFY(!unread(v));
        // The marker never goes back, and never past the newest message.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", a}}, v.token).status, 204);
        // Marking an older message leaves the marker at b. An id larger than every message is
        // accepted but also leaves it at b.
        QCOMPARE(lastRead(v).toString(), b);
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", "9000000000000000000"}}, v.token).status, 204);
        QCOMPARE(lastRead(v).toString(), b);
        sendMessage(*c, u, channel, "three");
        // A new message from someone else makes the channel unread again. After that, message_id
        // must be a digit string: 1, "x" and null are invalid_input.
        QVERIFY(unread(v));
        for (const QJsonValue &bad : {QJsonValue(1), QJsonValue("x"), QJsonValue(QJsonValue::Null)})
            QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", bad}}, v.token).code(), QString("invalid_input"));
        // Voice channels hold no messages.
        QCOMPARE(c->call("GET", "/channels/" + voice + "/messages", QJsonValue::Undefined, u.token).status, 404);
        // Both reading from and posting to a voice channel answer 404.
        QCOMPARE(c->call("POST", "/channels/" + voice + "/messages", QJsonObject{{"body", "x"}}, u.token).status, 404);
    }

    // Each row pairs a query with the bodies expected in the result, newest first.
    void search_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("word") << "apple" << QStringList{"green apple pie", "Apple juice"};
        // The last word matches as a prefix, so "app" finds "apple".
        QTest::newRow("prefix of the last word") << "app" << QStringList{"green apple pie", "Apple juice"};
        QTest::newRow("phrase") << "apple pie" << QStringList{"green apple pie"};
        QTest::newRow("cyrillic, any case") << QStringLiteral("ПРИВЕТ") << QStringList{QStringLiteral("привет, мир")};
        // Quotes, OR, column prefixes and NEAR are searched as plain text, not as query syntax. As
        // an operator, "apple OR juice" would match both apple messages, and "body:apple" would
        // match as a column filter, yet both find nothing.
        QTest::newRow("quotes are text") << "\"apple" << QStringList{"green apple pie", "Apple juice"};
        QTest::newRow("operators are text") << "apple OR juice" << QStringList{};
        QTest::newRow("column syntax is text") << "body:apple" << QStringList{};
        QTest::newRow("NEAR is text") << "NEAR(apple" << QStringList{};
        QTest::newRow("only punctuation") << "*()^" << QStringList{};
        QTest::newRow("no match") << "banana" << QStringList{};
    }
    // Posts four messages, then searches. "green apple pie" was sent after "Apple juice", so it
    // comes first in the expected lists.
    void search()
    {
        QFETCH(QString, q);
        QFETCH(QStringList, expected);
        const User u = registerUser(*c, "olga");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        for (const char *b : {"Apple juice", "body OR nothing", "green apple pie"})
            sendMessage(*c, u, channel, QString::fromUtf8(b));
        sendMessage(*c, u, channel, QStringLiteral("привет, мир"));
        // toPercentEncoding writes spaces as %20; they are replaced with '+', the form encoding of
        // a space.
        const Reply r = c->call("GET", "/channels/" + channel + "/messages?q=" + QString::fromLatin1(QUrl::toPercentEncoding(q).replace("%20", "+")),
                                QJsonValue::Undefined, u.token);
        QCOMPARE(r.status, 200);
        QStringList got;
        for (const QJsonValue &m : r.obj().value("messages").toArray())
            got << m.toObject().value("body").toString();
        QCOMPARE(got, expected);
    }

    // 60 matches come back as a page of 50, then 10 with a null next_before, so "hay" is not among
    // them. A query of 81 characters is refused and one of 80 accepted.
    void searchLimits()
    {
        const User u = registerUser(*c, "pia");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        for (int i = 0; i < 60; ++i)
            sendMessage(*c, u, channel, QStringLiteral("needle %1").arg(i));
        sendMessage(*c, u, channel, "hay");
        const Reply first = c->call("GET", "/channels/" + channel + "/messages?q=needle", QJsonValue::Undefined, u.token);
        QCOMPARE(first.obj().value("messages").toArray().size(), 50);
        const QString next = first.obj().value("next_before").toString();
        QVERIFY(!next.isEmpty());
        const Reply second = c->call("GET", "/channels/" + channel + "/messages?q=needle&before=" + next, QJsonValue::Undefined, u.token);
        QCOMPARE(second.obj().value("messages").toArray().size(), 10);
        QVERIFY(second.obj().value("next_before").isNull());
        QCOMPARE(c->call("GET", "/channels/" + channel + "/messages?q=" + QString(81, 'a'), QJsonValue::Undefined, u.token).code(), QString("invalid_input"));
        QCOMPARE(c->call("GET", "/channels/" + channel + "/messages?q=" + QString(80, 'a'), QJsonValue::Undefined, u.token).status, 200);
    }

    // Runs with an idle timeout of 1 and checks routing errors and body parsing errors, then
    // transport limits through raw sockets.
    void transportLimits()
    {
        startService({"--no-rate-limit", "--idle-timeout", "1"});
        const User u = registerUser(*c, "quinn");
        // Unknown routes and methods.
        for (const auto &[method, path] : {std::pair{"GET", "/nothing"}, {"PUT", "/me"}, {"GET", "/auth/login"}, {"DELETE", "/communities"}}) {
            // Unknown paths, and known paths with an unsupported method, both answer 404
            // not_found.
            const Reply r = c->call(method, path, QJsonValue::Undefined, u.token);
            QCOMPARE(r.status, 404);
            QCOMPARE(r.code(), QString("not_found"));
        }
        // A truncated JSON body and an empty body are both invalid_input.
        QCOMPARE(c->raw("POST", c->api() + "/communities", "{\"name\":", u.token).code(), QString("invalid_input"));
        QCOMPARE(c->raw("POST", c->api() + "/communities", "", u.token).code(), QString("invalid_input"));

        // Sends raw bytes on a new TCP connection and collects whatever arrives until the server
        // closes it or waitMs passes. It then appends "<closed>" or "<open>" so a test can tell
        // whether the server ended the connection.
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
        // A Content-Length of 10,000,000 is refused with 413 and the connection closed, without
        // the body ever being sent.
        QByteArray got = exchange(big, 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 413"), got.constData());
        QVERIFY(got.endsWith("<closed>"));
        // A single header line of 20000 bytes also gives 413.
        QByteArray longHeader = "GET /api/v1/me HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(20000, 'a') + "\r\n\r\n";
        got = exchange(longHeader, 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 413"), got.left(100).constData());
        // Chunked transfer encoding carries no Content-Length and is refused with 411.
        got = exchange("POST /api/v1/communities HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 411"), got.constData());
        // Keep-alive works, and an idle connection is closed afterwards.
        const QByteArray get = "GET /api/v1/auth/register HTTP/1.1\r\nHost: x\r\n\r\n";
        // The GET sends no Connection header, so after answering 200 the connection stays open
        // until the idle timeout closes it. The 3000 ms wait leaves time for that.
        got = exchange(get, 3000);
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.constData());
        QVERIFY2(got.endsWith("<closed>"), got.constData());
        // A request whose header never ends is cut off too.
        got = exchange("GET /api/v1/me HTTP/1.1\r\nHost: x\r\n", 3000);
        // The header never ends with a blank line, so no reply is sent at all and the connection
        // is simply closed.
        QCOMPARE(got, QByteArray("<closed>"));
        // The service still serves everybody else.
        QCOMPARE(c->call("GET", "/me", QJsonValue::Undefined, u.token).status, 200);
    }

    // startService({}) passes no flags, so rate limiting is on for this test.
    void rateLimited()
    {
        startService({});
        const User u = registerUser(*c, "rita");
        int status = 0;
        Reply r;
        // Sends up to 12 wrong passwords and stops at the first 429. The test needs the limit to
        // be reached within those 12 attempts.
        for (int i = 0; i < 12 && status != 429; ++i) {
            r = c->call("POST", "/auth/login", QJsonObject{{"email", u.email}, {"password", "not the password"}});
            status = r.status;
        }
        QCOMPARE(status, 429);
        QCOMPARE(r.code(), QString("rate_limited"));
        // Even the right password waits now for this account.
        QCOMPARE(c->call("POST", "/auth/login", QJsonObject{{"email", u.email}, {"password", kPassword}}).status, 429);
    }

    // Acknowledged messages must survive killing the process. 100 messages are sent, each answered
    // 201, then the service is killed and restarted on the same database files. After a new login,
    // the pages must hold exactly the acknowledged ids in the same order.
    void killedServiceLosesNothing()
    {
        const User u = registerUser(*c, "sam");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        QStringList acked;
        for (int i = 0; i < 100; ++i) {
            const Reply r = c->call("POST", "/channels/" + channel + "/messages", QJsonObject{{"body", QString::number(i)}}, u.token);
            QCOMPARE(r.status, 201);
            acked << r.obj().value("id").toString();
        }
        svc->kill();
        QVERIFY(svc->start()); // same database files, as after a crash
        // Uses a new client for the restarted service and logs in again to get an access token.
        Client c2(svc->api());
        const Reply login = c2.call("POST", "/auth/login", QJsonObject{{"email", u.email}, {"password", kPassword}});
        const QString token = login.obj().value("access_token").toString();
        QStringList stored;
        QString before;
        // A null next_before converts to an empty string, which ends the loop.
        do {
            const Reply r = c2.call("GET", "/channels/" + channel + "/messages" + (before.isEmpty() ? QString() : "?before=" + before), QJsonValue::Undefined, token);
            for (const QJsonValue &m : r.obj().value("messages").toArray())
                stored.prepend(m.toObject().value("id").toString());
            before = r.obj().value("next_before").toString();
        } while (!before.isEmpty());
        QCOMPARE(stored, acked);
        // Ids keep increasing across the restart: a new message gets an id above the last
        // acknowledged one.
        const QString later = sendMessage(c2, User{u.id, token}, channel, "after restart");
        QVERIFY(later.toULongLong() > acked.last().toULongLong());
    }

    // Builds a releases tree in a temporary directory and checks the update download routes. They
    // must be absent without --releases and serve files byte for byte with it. A manifest that
    // does not parse gives 503; unknown platforms, missing files, path traversal and symlinks give
    // 404.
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
        // Just over 3 MiB with a position-dependent pattern, so a dropped, repeated or reordered
        // chunk makes the comparison fail.
        QByteArray package(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (int i = 0; i < package.size(); ++i)
            package[i] = char((i * 131) ^ (i >> 9));
        QFile p(dir.filePath("releases/linux/pkg.run"));
        QVERIFY(p.open(QIODevice::WriteOnly) && p.write(package) == package.size());
        p.close();
        // secret.txt lies outside releases, and link.txt inside releases/linux is a symlink to it;
        // neither may be served.
        QFile secret(dir.filePath("secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret") > 0);
        secret.close();
        QVERIFY(QFile::link(dir.filePath("secret.txt"), dir.filePath("releases/linux/link.txt")));

        // Without --releases there is no update endpoint.
        QCOMPARE(c->raw("GET", svc->base() + "/updates/linux/latest.json", QByteArray()).status, 404);
        // Update URLs are built on svc->base(), not svc->api().
        startService({"--no-rate-limit", "--releases", dir.filePath("releases")});
        Reply r = c->raw("GET", svc->base() + "/updates/linux/latest.json", QByteArray());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.raw, manifest);
        r = c->raw("GET", svc->base() + "/updates/linux/pkg.run", QByteArray());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.raw.size(), package.size());
        QVERIFY(r.raw == package);
        // windows/latest.json exists but is not valid JSON, and it answers 503 rather than 404.
        QCOMPARE(c->raw("GET", svc->base() + "/updates/windows/latest.json", QByteArray()).status, 503);
        // Encoded or literal ".." paths and the symlink must all answer not found.
        for (const char *path : {"/updates/macos/latest.json", "/updates/linux/missing.json", "/updates/linux/..%2Fsecret.txt",
                                 "/updates/linux/%2E%2E%2F..%2Fsecret.txt", "/updates/../secret.txt",
                                 "/updates/linux/link.txt"})
            QCOMPARE(c->raw("GET", svc->base() + path, QByteArray()).status, 404);
    }
};

// Creates a QCoreApplication without a GUI and runs every test slot. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(ApiTest)
#include "api_test.moc"
