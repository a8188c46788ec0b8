// HTTP conformance of the reference service, community content: communities,
// channels, invites, messages, search, read markers, durability. Real sockets,
// the started executable.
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

// Drives a freshly started service over real HTTP and checks each response against the expected
// status, error code and JSON fields for communities, channels, invites, messages, reactions, read
// markers and search. Every test slot builds its own users and communities through the shared
// fixture helpers, then probes boundaries with table rows or inline case lists. Helper results
// feed later calls, so the order of calls inside a slot matters: a user must exist before a
// community, a community before a channel, a channel before a message. Two slots reach past the
// API, one by editing the SQLite file directly and one by killing and restarting the process.
class ContentTest : public QObject, public ServiceFixture
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and before every data row, so each row runs
    // against a new service and reusing a login name like "dave" across rows cannot collide.
    void init() { startService(); }
    // Stopping after each function or row keeps one test's rows and side effects out of the next.
    void cleanup() { stopService(); }

    void communities()
    {
        // The second user never joins, so the access checks further down see what an outsider
        // gets.
        const User u = registerUser(*c, "carol");
        const User stranger = registerUser(*c, "stranger");
        // A body is paired with the status it must produce, so one loop covers every boundary.
        struct Case { QJsonValue body; int status; };
        // Limits are probed on both sides: a name of 80 and a description of 400 pass, 81 and 401
        // fail, and blank, whitespace-only or non-string names fail; only the last row creates a
        // community.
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
            // Every rejection in the table must carry the same machine-readable code, not just a
            // 400.
            if (k.status == 400)
                QCOMPARE(r.code(), QString("invalid_input"));
        }
        // Leading and trailing spaces are padded on purpose; the list below must show them
        // trimmed, with the Cyrillic text kept intact.
        const Reply made = c->call("POST", "/communities", QJsonObject{{"name", "  Друзья  "}, {"description", " про нас "}}, u.token);
        QCOMPARE(made.status, 201);
        const QString id = made.obj().value("id").toString();
        // The id goes straight into URL paths below, so it must contain only characters that need
        // no escaping.
        static const QRegularExpression urlSafe("^[A-Za-z0-9_-]+$");
        QVERIFY(urlSafe.match(id).hasMatch());
        QJsonArray list = c->call("GET", "/communities", QJsonValue::Undefined, u.token).arr();
        // Two entries: the 201 row of the table made one, this call made the second, and index 1
        // is the newer one.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].toObject().value("name").toString(), QStringLiteral("Друзья"));
        QCOMPARE(list[1].toObject().value("description").toString(), QStringLiteral("про нас"));
        QCOMPARE(list[1].toObject().value("role").toString(), QString("owner"));

        // A full body with a valid name and an empty description is accepted.
        QCOMPARE(c->call("PATCH", "/communities/" + id, QJsonObject{{"name", "New"}, {"description", ""}}, u.token).status, 204);
        // An empty name is refused even though description is absent, so validation does not wait
        // for a complete body.
        QCOMPARE(c->call("PATCH", "/communities/" + id, QJsonObject{{"name", ""}}, u.token).code(), QString("invalid_input"));
        // Index 1 still points to the same community, showing the rename kept its place in the
        // list.
        QCOMPARE(c->call("GET", "/communities", QJsonValue::Undefined, u.token).arr()[1].toObject().value("name").toString(), QString("New"));

        // Someone who is not a member sees nothing of it.
        const char *paths[][2] = {{"GET", "/channels"}, {"GET", "/members"}, {"GET", "/bans"}, {"PATCH", ""},
                                  {"DELETE", ""}, {"POST", "/leave"}, {"GET", "/voice/presence"}};
        // Every route under the community answers 404 not_found to a non-member rather than
        // forbidden, so an outsider cannot tell the id exists. PATCH carries a well-formed body so
        // the 404 cannot come from a rejected body.
        for (const auto &p : paths) {
            const Reply r = c->call(p[0], "/communities/" + id + p[1],
                                    QByteArray(p[0]) == "PATCH" ? QJsonValue(QJsonObject{{"name", "x"}}) : QJsonValue::Undefined,
                                    stranger.token);
            QCOMPARE(r.status, 404);
            QCOMPARE(r.code(), QString("not_found"));
        }
        // The owner cannot leave while owning; the error code says ownership must be handed over
        // first.
        QCOMPARE(c->call("POST", "/communities/" + id + "/leave", QJsonValue::Undefined, u.token).code(),
                 QString("owner_must_transfer"));
        // Deleting the community makes its channel route 404 for the owner too, and the owner's
        // list drops from 2 to 1.
        QCOMPARE(c->call("DELETE", "/communities/" + id, QJsonValue::Undefined, u.token).status, 204);
        QCOMPARE(c->call("GET", "/communities/" + id + "/channels", QJsonValue::Undefined, u.token).status, 404);
        QCOMPARE(c->call("GET", "/communities", QJsonValue::Undefined, u.token).arr().size(), 1);
    }

    void serviceLimits()
    {
        const User u = registerUser(*c, "lim");
        QStringList made;
        // Twenty creations succeed, so the per-user limit is at least 20, and the 21st below shows
        // it is exactly 20.
        for (int i = 0; i < 20; ++i) {
            const Reply r = c->call("POST", "/communities", QJsonObject{{"name", QString::number(i)}, {"description", ""}}, u.token);
            QCOMPARE(r.status, 201);
            made << r.obj().value("id").toString();
        }
        const Reply over = c->call("POST", "/communities", QJsonObject{{"name", "one too many"}, {"description", ""}}, u.token);
        QCOMPARE(over.status, 409);
        QCOMPARE(over.code(), QString("limit_reached"));
        // takeLast both deletes the newest community and drops its id, so made.first() stays a
        // live community for the channel below.
        QCOMPARE(c->call("DELETE", "/communities/" + made.takeLast(), QJsonValue::Undefined, u.token).status, 204);
        // Freeing one slot is enough for creation to succeed again, so the count is of current
        // communities, not of all ever made.
        QCOMPARE(c->call("POST", "/communities", QJsonObject{{"name", "fits again"}, {"description", ""}}, u.token).status, 201);

        // Kinds of reaction on one message.
        const QString channel = createChannel(*c, u, made.first());
        const QString msg = sendMessage(*c, u, channel, "many reactions");
        const QString path = "/channels/" + channel + "/messages/" + msg + "/reaction";
        // Codepoints 0x2600 to 0x2613 give twenty distinct single-character emoji, all accepted.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(c->call("POST", path, QJsonObject{{"emoji", QString(QChar(0x2600 + i))}, {"enabled", true}}, u.token).status, 204);
        // 0x2620 lies outside that run, so it is a twenty-first kind and hits the per-message
        // limit.
        QCOMPARE(c->call("POST", path, QJsonObject{{"emoji", QString(QChar(0x2620))}, {"enabled", true}}, u.token).code(), QString("limit_reached"));
        // Turning one reaction off frees a kind, so the same twenty-first emoji then fits.
        QCOMPARE(c->call("POST", path, QJsonObject{{"emoji", QString(QChar(0x2600))}, {"enabled", false}}, u.token).status, 204);
        QCOMPARE(c->call("POST", path, QJsonObject{{"emoji", QString(QChar(0x2620))}, {"enabled", true}}, u.token).status, 204);
    }

    void channels_data()
    {
        // Each row lists only the fields that differ from the valid base body built in channels().
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<int>("status");
        // Wraps newRow so each row fits on one line.
        auto row = [](const char *n, QJsonObject ch, int st) { QTest::newRow(n) << ch << st; };
        // An empty change set sends the base body unchanged: a text channel at the top level,
        // position 3.
        row("text at top level", {}, 201);
        row("voice", {{"kind", "voice"}}, 201);
        row("category", {{"kind", "category"}}, 201);
        // Position is bounded by the 32-bit signed maximum; 2147483647 passes and the row for
        // 2147483648 fails. Doubles are used because JSON numbers arrive as doubles.
        row("largest position", {{"position", 2147483647.0}}, 201);
        // "$remove", "$category" and "$text" are markers that channels() swaps for a field removal
        // or a real channel id made in that run.
        row("no description", {{"description", "$remove"}}, 201);
        row("unknown kind", {{"kind", "video"}}, 400);
        row("position negative", {{"position", -1}}, 400);
        row("position too large", {{"position", 2147483648.0}}, 400);
        // A fraction, a string holding digits and a missing position are all refused, so position
        // must be a whole JSON number.
        row("position fraction", {{"position", 1.5}}, 400);
        row("position as text", {{"position", "3"}}, 400);
        row("position missing", {{"position", "$remove"}}, 400);
        row("name of 81", {{"name", QString(81, 'x')}}, 400);
        row("parent unknown", {{"parent_id", "nosuchchannel"}}, 400);
        // Only a category can be a parent, and a category cannot itself be nested.
        row("parent is a text channel", {{"parent_id", "$text"}}, 400);
        row("category inside category", {{"kind", "category"}, {"parent_id", "$category"}}, 400);
        row("text inside category", {{"parent_id", "$category"}}, 201);
        row("voice inside category", {{"kind", "voice"}, {"parent_id", "$category"}}, 201);
    }
    void channels()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(int, status);
        const User u = registerUser(*c, "dave");
        const QString community = createCommunity(*c, u);
        // A category and a text channel exist before the request, so a rejected row must leave the
        // list at exactly 2.
        const QString category = createChannel(*c, u, community, "category", QJsonValue::Null, "Cat");
        const QString text = createChannel(*c, u, community, "text", QJsonValue::Null, "txt");
        // Name and description are padded to check trimming; every field is present so each row
        // changes or removes just one.
        QJsonObject body{{"name", "  new  "}, {"description", " topic "}, {"kind", "text"}, {"parent_id", QJsonValue::Null}, {"position", 3}};
        // Markers are resolved here because channel ids are known only after the fixture runs.
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            QJsonValue v = it.value();
            if (v == QJsonValue("$category")) v = category;
            if (v == QJsonValue("$text")) v = text;
            // "$remove" drops the field entirely; any other value, resolved or not, replaces the
            // base value.
            if (v == QJsonValue("$remove")) body.remove(it.key()); else body.insert(it.key(), v);
        }
        const Reply r = c->call("POST", "/communities/" + community + "/channels", body, u.token);
        QCOMPARE(r.status, status);
        const QJsonArray list = c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr();
        if (status != 201) {
            QCOMPARE(r.code(), QString("invalid_input"));
            QCOMPARE(list.size(), 2);
            return;
        }
        QCOMPARE(list.size(), 3);
        const QString id = r.obj().value("id").toString();
        QJsonObject made;
        // Finds the new channel by id because the list is ordered by position, not by creation.
        for (const QJsonValue &v : list)
            if (v.toObject().value("id").toString() == id)
                made = v.toObject();
        QCOMPARE(made.value("name").toString(), QString("new"));
        QCOMPARE(made.value("kind").toString(), body.value("kind").toString());
        // A row with a parent must get exactly that parent back, and a top-level row must get
        // null, not a missing or empty value.
        QCOMPARE(made.value("parent_id").isNull(), body.value("parent_id").isNull());
        if (!body.value("parent_id").isNull())
            QCOMPARE(made.value("parent_id").toString(), category);
        QCOMPARE(made.value("position").toDouble(), body.value("position").toDouble());
        // A new channel holds no messages, so it cannot be unread.
        QCOMPARE(made.value("unread").toBool(), false);
    }

    void channelOrderEditDelete()
    {
        const User u = registerUser(*c, "erin");
        const QString community = createCommunity(*c, u);
        // Creates a channel with the full body and returns only its id; a failed creation yields
        // an empty string.
        auto make = [&](const char *name, const char *kind, int position, const QJsonValue &parent = QJsonValue::Null) {
            return c->call("POST", "/communities/" + community + "/channels",
                           QJsonObject{{"name", name}, {"description", ""}, {"kind", kind}, {"parent_id", parent}, {"position", position}},
                           u.token).obj().value("id").toString();
        };
        const QString cat = make("cat", "category", 5);
        const QString b = make("b", "text", 2, cat);
        const QString a = make("a", "voice", 1);
        const QString d = make("d", "text", 2);
        // Reads the channel names in the order the service lists them.
        auto names = [&] {
            QStringList out;
            for (const QJsonValue &v : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr())
                out << v.toObject().value("name").toString();
            return out;
        };
        // a is at 1, b and d tie at 2 with b created first, cat is at 5; b is listed before cat
        // even though b sits inside it, so the list is flat and ordered by position alone.
        QCOMPARE(names(), QStringList({"a", "b", "d", "cat"})); // by position, then creation
        // The kind never changes; a channel cannot hold itself.
        const QString path = "/communities/" + community + "/channels/";
        // Asking to turn a text channel into voice is refused with invalid_input.
        QCOMPARE(c->call("PATCH", path + d, QJsonObject{{"name", "d"}, {"description", ""}, {"kind", "voice"}, {"parent_id", QJsonValue::Null}, {"position", 0}}, u.token).code(), QString("invalid_input"));
        // A category naming itself as parent is refused.
        QCOMPARE(c->call("PATCH", path + cat, QJsonObject{{"name", "cat"}, {"description", ""}, {"kind", "category"}, {"parent_id", cat}, {"position", 0}}, u.token).status, 400);
        // d moves into cat, is renamed and goes to position 0, so it leads the list: d2 at 0, a at
        // 1, b at 2, cat at 5.
        QCOMPARE(c->call("PATCH", path + d, QJsonObject{{"name", "d2"}, {"description", "x"}, {"kind", "text"}, {"parent_id", cat}, {"position", 0}}, u.token).status, 204);
        QCOMPARE(names(), QStringList({"d2", "a", "b", "cat"}));
        // An unknown channel id answers 404 even with a valid body.
        QCOMPARE(c->call("PATCH", path + "nosuch", QJsonObject{{"name", "x"}, {"description", ""}, {"kind", "text"}, {"parent_id", QJsonValue::Null}, {"position", 0}}, u.token).status, 404);
        // Deleting a category keeps its channels, now at the top level.
        QCOMPARE(c->call("DELETE", path + cat, QJsonValue::Undefined, u.token).status, 204);
        // Both former children of cat, d2 and b, must now report a null parent.
        for (const QJsonValue &v : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, u.token).arr())
            QVERIFY(v.toObject().value("parent_id").isNull());
        QCOMPARE(names(), QStringList({"d2", "a", "b"}));
        // A second delete of the same id finds nothing.
        QCOMPARE(c->call("DELETE", path + cat, QJsonValue::Undefined, u.token).status, 404);
        Q_UNUSED(b);
        Q_UNUSED(a);
    }

    void invites()
    {
        const User owner = registerUser(*c, "frank");
        const User guest = registerUser(*c, "guest");
        const User late = registerUser(*c, "late");
        const QString community = createCommunity(*c, owner);
        const QString path = "/communities/" + community + "/invites";
        // The refused bodies are a string count, a missing count, a fractional count, and two
        // numeric pairs the service does not accept; {1 use, 1 hour} is accepted below.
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
        // The invite code must be exactly 64 lowercase hex characters.
        static const QRegularExpression hex64("^[0-9a-f]{64}$");
        QVERIFY(hex64.match(code).hasMatch());

        // Lets the code be any JSON value so non-string codes can be sent.
        auto join = [&](const User &u, const QJsonValue &codeValue) {
            return c->call("POST", "/invites/join", QJsonObject{{"code", codeValue}}, u.token);
        };
        // A well-formed but unknown code is not_found, while an overlong or non-string code is
        // invalid_input.
        QCOMPARE(join(guest, "0000").code(), QString("not_found"));
        QCOMPARE(join(guest, "").code(), QString("not_found"));
        QCOMPARE(join(guest, QString(65, 'a')).code(), QString("invalid_input"));
        QCOMPARE(join(guest, 5).code(), QString("invalid_input"));
        // Surrounding spaces are trimmed before lookup; this join spends the invite's only use.
        QCOMPARE(join(guest, "  " + code + "  ").status, 200);
        // Joining again as a member succeeds without spending a use, which the next line proves.
        QCOMPARE(join(guest, code).status, 200); // already in: nothing used up
        QCOMPARE(join(late, code).code(), QString("not_found")); // the single use is gone
        // A member who joined by invite gets the member role, not owner.
        QCOMPARE(c->call("GET", "/communities", QJsonValue::Undefined, guest.token).arr()[0].toObject().value("role").toString(), QString("member"));

        // Expired invites are refused.
        const QString expiring = createInvite(*c, owner, community, 5);
        {
            // Opens the service's own SQLite file under a separate connection name to force an
            // expiry that could not be reached in test time. The invite with five uses is the only
            // one matched by the WHERE clause at this point.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
            db.setDatabaseName(svc->dbPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("UPDATE invites SET expires_at = 0 WHERE max_uses = 5"));
            // The inner block ends so db and q are destroyed before removeDatabase; Qt warns and
            // keeps the connection if a handle to it is still alive.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("peek");
        // The expired invite is reported as not_found, the same as an unknown code.
        QCOMPARE(join(late, expiring).code(), QString("not_found"));

        // A banned login stays out, whatever invite it brings.
        QCOMPARE(c->call("POST", "/communities/" + community + "/bans", QJsonObject{{"username", "late"}}, owner.token).status, 204);
        // A fresh, valid invite still yields forbidden, so the ban is checked at join time
        // regardless of the code.
        QCOMPARE(join(late, createInvite(*c, owner, community)).code(), QString("forbidden"));
    }

    void messagesPagingAndIds()
    {
        const User u = registerUser(*c, "gina");
        const QString community = createCommunity(*c, u);
        const QString channel = createChannel(*c, u, community);
        QStringList ids;
        // 120 messages give two full pages of 50 and a final page of 20.
        for (int i = 0; i < 120; ++i)
            ids << sendMessage(*c, u, channel, QStringLiteral("message %1").arg(i));
        for (int i = 0; i < ids.size(); ++i) {
            bool ok = false;
            // Ids are decimal strings above 2^53, beyond where a JSON double keeps every integer
            // exact, and each is larger than the one before.
            const qulonglong v = ids[i].toULongLong(&ok);
            QVERIFY(ok && v > (1ULL << 53));
            if (i > 0)
                QVERIFY(v > ids[i - 1].toULongLong());
        }
        QStringList seen;
        QString before;
        int pages = 0;
        // Walks pages from newest to oldest. Each page lists newest first, so prepending rebuilds
        // oldest-to-newest order for the comparison with ids.
        do {
            const Reply r = c->call("GET", "/channels/" + channel + "/messages" + (before.isEmpty() ? QString() : "?before=" + before),
                                    QJsonValue::Undefined, u.token);
            QCOMPARE(r.status, 200);
            const QJsonArray msgs = r.obj().value("messages").toArray();
            QVERIFY(msgs.size() <= 50);
            for (const QJsonValue &m : msgs)
                seen.prepend(m.toObject().value("id").toString());
            const QJsonValue next = r.obj().value("next_before");
            // A null next_before ends the walk; otherwise it must equal the oldest id on the page
            // just read.
            before = next.isNull() ? QString() : next.toString();
            if (!before.isEmpty())
                QCOMPARE(before, msgs.last().toObject().value("id").toString());
            ++pages;
        } while (!before.isEmpty() && pages < 10);
        // 120 messages at most 50 per page: 50, 50, then 20 with a null next_before, so exactly 3
        // pages.
        QCOMPARE(pages, 3);
        QCOMPARE(seen, ids);

        // page(...)[0] is the newest message, "message 119".
        const QJsonObject m = page(u, channel)[0].toObject();
        QCOMPARE(m.value("body").toString(), QString("message 119"));
        QCOMPARE(m.value("author_id").toString(), u.id);
        QCOMPARE(m.value("author_name").toString(), u.displayName);
        QCOMPARE(m.value("mega_admin").toBool(), false);
        // created_at must parse as ISO 8601 with milliseconds, be in UTC with a Z suffix, and lie
        // within a minute of now.
        QVERIFY(QDateTime::fromString(m.value("created_at").toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(m.value("created_at").toString().endsWith('Z'));
        const QDateTime created = QDateTime::fromString(m.value("created_at").toString(), Qt::ISODateWithMs);
        QVERIFY(qAbs(created.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
        // A message never edited reports edited_at as null, and reactions is always an array, even
        // when empty.
        QVERIFY(m.value("edited_at").isNull());
        QVERIFY(m.value("reactions").isArray());

        // Non-digit, negative and wider-than-64-bit cursors are all refused; 20 nines exceed the
        // largest unsigned 64-bit value.
        for (const char *q : {"?before=abc", "?before=-5", "?before=99999999999999999999"})
            QCOMPARE(c->call("GET", "/channels/" + channel + "/messages" + q, QJsonValue::Undefined, u.token).code(), QString("invalid_input"));
    }

    void messageBodies_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("plain") << QJsonObject{{"body", "hi"}} << 201;
        // Quotes, backslash, newline, tab and control characters must round-trip through the
        // service's JSON unchanged.
        QTest::newRow("characters JSON must escape")
            << QJsonObject{{"body", QStringLiteral("a \"quoted\" \\ back\nslash\t\u0001\u001f end 😀 ю")}} << 201;
        // The limit applies after trimming: 2000 x's padded with whitespace still pass.
        QTest::newRow("2000 after trimming") << QJsonObject{{"body", "  " + QString(2000, 'x') + "\n"}} << 201;
        // Length is counted in UTF-16 units: each emoji here is a surrogate pair, so 1000 of them
        // count as 2000, and one more x makes 2001.
        QTest::newRow("2000 in UTF-16 units") << QJsonObject{{"body", QStringLiteral("😀").repeated(1000)}} << 201;
        QTest::newRow("2001 in UTF-16 units") << QJsonObject{{"body", QStringLiteral("😀").repeated(1000) + "x"}} << 400;
        QTest::newRow("2001") << QJsonObject{{"body", QString(2001, 'x')}} << 400;
        QTest::newRow("blank") << QJsonObject{{"body", " \n\t "}} << 400;
        QTest::newRow("not text") << QJsonObject{{"body", 5}} << 400;
        QTest::newRow("missing") << QJsonObject{} << 400;
        // reply_to must be a string of digits; a well-formed id that matches no message answers
        // 404, not 400.
        QTest::newRow("reply_to a number") << QJsonObject{{"body", "x"}, {"reply_to", 12345}} << 400;
        QTest::newRow("reply_to not digits") << QJsonObject{{"body", "x"}, {"reply_to", "12a"}} << 400;
        QTest::newRow("reply_to unknown") << QJsonObject{{"body", "x"}, {"reply_to", "9007199254740993"}} << 404;
        // client_message_id must be a UUID string.
        QTest::newRow("client id not a uuid") << QJsonObject{{"body", "x"}, {"client_message_id", "123"}} << 400;
        QTest::newRow("client id uuid") << QJsonObject{{"body", "x"}, {"client_message_id", "1b4e28ba-2fa1-4d2e-883f-0016d3cca427"}} << 201;
    }
    void messageBodies()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const User u = registerUser(*c, "hank");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        const Reply r = c->call("POST", "/channels/" + channel + "/messages", body, u.token);
        QCOMPARE(r.status, status);
        // Rejected bodies must store nothing: the channel holds one message after a 201 and none
        // otherwise.
        QCOMPARE(page(u, channel).size(), status == 201 ? 1 : 0);
        if (status == 201) {
            // Both the creation reply and the stored copy carry the trimmed body.
            QCOMPARE(r.obj().value("body").toString(), body.value("body").toString().trimmed());
            QCOMPARE(page(u, channel)[0].toObject().value("body").toString(), body.value("body").toString().trimmed());
        }
    }

    void idempotentSend()
    {
        const User u = registerUser(*c, "ivy");
        const User w = registerUser(*c, "walt");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, w);
        const QString channel = createChannel(*c, u, community);
        // The client_message_id makes the send repeatable, and reply_to is an explicit null, which
        // is accepted.
        const QJsonObject body{{"body", "once"}, {"reply_to", QJsonValue::Null}, {"client_message_id", "6f1c2d9e-7b5a-4c3d-9e8f-0a1b2c3d4e5f"}};
        const Reply a = c->call("POST", "/channels/" + channel + "/messages", body, u.token);
        const Reply b = c->call("POST", "/channels/" + channel + "/messages", body, u.token);
        // A repeat need only be some 2xx; the key check is that it returns the first message's id
        // and stores nothing new.
        QVERIFY(a.status / 100 == 2 && b.status / 100 == 2);
        QCOMPARE(b.obj().value("id").toString(), a.obj().value("id").toString());
        QCOMPARE(page(u, channel).size(), 1);
        // The same id from someone else is another message.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/messages", body, w.token).status, 201);
        QCOMPARE(page(u, channel).size(), 2);
    }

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
        QJsonObject a = page(u, channel)[0].toObject();
        // The reply carries the parent id and a copy of the parent's body.
        QCOMPARE(a.value("reply_to").toString(), first);
        QCOMPARE(a.value("reply_body").toString(), QString("question?"));

        const QString path = "/channels/" + channel + "/messages/";
        // Even the community owner may not edit another user's message.
        QCOMPARE(c->call("PATCH", path + first, QJsonObject{{"body", "hijack"}}, u.token).code(), QString("forbidden"));
        QCOMPARE(c->call("PATCH", path + first, QJsonObject{{"body", "  "}}, o.token).code(), QString("invalid_input"));
        // An edit is trimmed like a new message and sets edited_at.
        QCOMPARE(c->call("PATCH", path + first, QJsonObject{{"body", " question, edited "}}, o.token).status, 204);
        // A numeric id that matches no message answers 404.
        QCOMPARE(c->call("PATCH", path + "123", QJsonObject{{"body", "x"}}, o.token).status, 404);
        const QJsonArray msgs = page(u, channel);
        // msgs[1] is the older question and msgs[0] the answer; the answer's reply_body shows the
        // edited text, so it is read live, not copied at send time.
        QCOMPARE(msgs[1].toObject().value("body").toString(), QString("question, edited"));
        QVERIFY(!msgs[1].toObject().value("edited_at").isNull());
        QCOMPARE(msgs[0].toObject().value("reply_body").toString(), QString("question, edited"));
        // Search follows edits.
        QCOMPARE(page(u, channel, "?q=edited").size(), 1);
        QCOMPARE(page(u, channel, "?q=answer").size(), 1);

        // A member deletes only their own; a moderator may delete any.
        QCOMPARE(c->call("DELETE", path + answer, QJsonValue::Undefined, o.token).code(), QString("forbidden"));
        QCOMPARE(c->call("DELETE", path + first, QJsonValue::Undefined, m.token).status, 204);
        a = page(u, channel)[0].toObject();
        // After the parent is deleted the reply keeps its reply_to id, but reply_body turns null.
        QCOMPARE(a.value("reply_to").toString(), first);
        QVERIFY(a.value("reply_body").isNull());
        QCOMPARE(c->call("DELETE", path + first, QJsonValue::Undefined, m.token).status, 404);
        // The deleted message no longer shows in search results.
        QCOMPARE(page(u, channel, "?q=edited").size(), 0);
        // The owner deletes the answer, their own message, leaving the channel empty.
        QCOMPARE(c->call("DELETE", path + answer, QJsonValue::Undefined, u.token).status, 204);
        QCOMPARE(page(u, channel).size(), 0);
    }

    void reactions()
    {
        const User u = registerUser(*c, "kate");
        const User v = registerUser(*c, "leo");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, v);
        const QString channel = createChannel(*c, u, community);
        const QString msg = sendMessage(*c, u, channel, "react to me");
        const QString path = "/channels/" + channel + "/messages/" + msg + "/reaction";
        // Takes any JSON values so wrong types for emoji and enabled can be sent.
        auto react = [&](const User &who, const QJsonValue &emoji, const QJsonValue &enabled) {
            return c->call("POST", path, QJsonObject{{"emoji", emoji}, {"enabled", enabled}}, who.token);
        };
        QCOMPARE(react(u, QStringLiteral("👍"), true).status, 204);
        // Adding the same emoji twice as one user is accepted and still counts once, as the count
        // of 2 below shows.
        QCOMPARE(react(u, QStringLiteral("👍"), true).status, 204); // one per emoji per user
        QCOMPARE(react(v, QStringLiteral("👍"), true).status, 204);
        QCOMPARE(react(v, QStringLiteral("❤️"), true).status, 204);
        // Plain letters, empty or blank text, a number and a run of 33 copies of one character are
        // all refused as emoji.
        for (const QJsonValue &bad : {QJsonValue("abc"), QJsonValue(""), QJsonValue(" "), QJsonValue(1), QJsonValue(QString(33, QChar(0x2764)))})
            QCOMPARE(react(u, bad, true).code(), QString("invalid_input"));
        // enabled must be a JSON boolean; the string "yes" is refused.
        QCOMPARE(react(u, QStringLiteral("👍"), "yes").code(), QString("invalid_input"));

        auto reactionsSeenBy = [&](const User &who) { return page(who, channel)[0].toObject().value("reactions").toArray(); };
        QJsonArray r = reactionsSeenBy(u);
        QCOMPARE(r.size(), 2);
        // Reactions keep the order in which each emoji was first added; the thumb has two users,
        // one of them the viewer, so mine is true for u.
        QCOMPARE(r[0].toObject().value("emoji").toString(), QStringLiteral("👍"));
        QCOMPARE(r[0].toObject().value("count").toInt(), 2);
        QCOMPARE(r[0].toObject().value("mine").toBool(), true);
        QCOMPARE(r[1].toObject().value("emoji").toString(), QStringLiteral("❤️"));
        QCOMPARE(r[1].toObject().value("mine").toBool(), false);
        // mine is worked out per viewer: leo sees his own heart as mine.
        QCOMPARE(reactionsSeenBy(v)[1].toObject().value("mine").toBool(), true);

        QCOMPARE(react(v, QStringLiteral("❤️"), false).status, 204);
        // Removing a reaction that is already gone still answers 204.
        QCOMPARE(react(v, QStringLiteral("❤️"), false).status, 204);
        r = reactionsSeenBy(u);
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].toObject().value("count").toInt(), 2);
        // A message id that does not exist answers 404.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/messages/1/reaction", QJsonObject{{"emoji", "👍"}, {"enabled", true}}, u.token).status, 404);
    }

    void readMarkersAndUnread()
    {
        const User u = registerUser(*c, "mia");
        const User v = registerUser(*c, "ned");
        const QString community = createCommunity(*c, u);
        addMember(*c, u, community, v);
        const QString channel = createChannel(*c, u, community);
        const QString voice = createChannel(*c, u, community, "voice");
        // Returns the unread flag of the text channel as seen by who; if the channel is missing
        // from the list it returns false.
        auto unread = [&](const User &who) {
            for (const QJsonValue &x : c->call("GET", "/communities/" + community + "/channels", QJsonValue::Undefined, who.token).arr())
                if (x.toObject().value("id").toString() == channel)
                    return x.toObject().value("unread").toBool();
            return false;
        };
        // Reads last_read from a message listing, which is null until the user sets a marker.
        auto lastRead = [&](const User &who) {
            return c->call("GET", "/channels/" + channel + "/messages", QJsonValue::Undefined, who.token).obj().value("last_read");
        };
        const QString a = sendMessage(*c, u, channel, "one");
        // The author's own message does not make the channel unread for them.
        QVERIFY(!unread(u)); // one's own message is not news
        QVERIFY(unread(v));
        QVERIFY(lastRead(v).isNull());
        const QString b = sendMessage(*c, u, channel, "two");
        // Marking a as read while b is newer leaves the channel unread.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", a}}, v.token).status, 204);
        QCOMPARE(lastRead(v).toString(), a);
        QVERIFY(unread(v));
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", b}}, v.token).status, 204);
        QVERIFY(!unread(v));
        // The marker never goes back, and never past the newest message.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", a}}, v.token).status, 204);
        QCOMPARE(lastRead(v).toString(), b);
        // An id beyond the newest message is accepted but the marker stays at b, the newest
        // existing message.
        QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", "9000000000000000000"}}, v.token).status, 204);
        QCOMPARE(lastRead(v).toString(), b);
        // A new message after the marker makes the channel unread again.
        sendMessage(*c, u, channel, "three");
        QVERIFY(unread(v));
        // message_id must be a digit string: a number, non-digit text and null are refused.
        for (const QJsonValue &bad : {QJsonValue(1), QJsonValue("x"), QJsonValue(QJsonValue::Null)})
            QCOMPARE(c->call("POST", "/channels/" + channel + "/read", QJsonObject{{"message_id", bad}}, v.token).code(), QString("invalid_input"));
        // Voice channels hold no messages.
        QCOMPARE(c->call("GET", "/channels/" + voice + "/messages", QJsonValue::Undefined, u.token).status, 404);
        QCOMPARE(c->call("POST", "/channels/" + voice + "/messages", QJsonObject{{"body", "x"}}, u.token).status, 404);
    }

    void search_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QStringList>("expected");
        // Results come newest first: "green apple pie" was sent after "Apple juice". Matching
        // ignores case.
        QTest::newRow("word") << "apple" << QStringList{"green apple pie", "Apple juice"};
        // The last query word matches as a prefix, so "app" finds both apple messages.
        QTest::newRow("prefix of the last word") << "app" << QStringList{"green apple pie", "Apple juice"};
        // "Apple juice" lacks "pie", so only one message has both words.
        QTest::newRow("phrase") << "apple pie" << QStringList{"green apple pie"};
        QTest::newRow("cyrillic, any case") << QStringLiteral("ПРИВЕТ") << QStringList{QStringLiteral("привет, мир")};
        // A stray double quote is treated as text, not as an unclosed phrase, and the search still
        // succeeds.
        QTest::newRow("quotes are text") << "\"apple" << QStringList{"green apple pie", "Apple juice"};
        // OR, a column prefix and NEAR are not treated as query syntax; taken as plain words, no
        // message holds all of them.
        QTest::newRow("operators are text") << "apple OR juice" << QStringList{};
        QTest::newRow("column syntax is text") << "body:apple" << QStringList{};
        QTest::newRow("NEAR is text") << "NEAR(apple" << QStringList{};
        // A query of punctuation alone finds nothing and must not fail.
        QTest::newRow("only punctuation") << "*()^" << QStringList{};
        QTest::newRow("no match") << "banana" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, q);
        QFETCH(QStringList, expected);
        const User u = registerUser(*c, "olga");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        // "body OR nothing" holds the words that the operator rows use, so treating them as syntax
        // would produce different results.
        for (const char *b : {"Apple juice", "body OR nothing", "green apple pie"})
            sendMessage(*c, u, channel, QString::fromUtf8(b));
        sendMessage(*c, u, channel, QStringLiteral("привет, мир"));
        // Spaces are sent as "+" rather than "%20", so the service must decode form-style query
        // strings.
        const Reply r = c->call("GET", "/channels/" + channel + "/messages?q=" + QString::fromLatin1(QUrl::toPercentEncoding(q).replace("%20", "+")),
                                QJsonValue::Undefined, u.token);
        QCOMPARE(r.status, 200);
        QStringList got;
        for (const QJsonValue &m : r.obj().value("messages").toArray())
            got << m.toObject().value("body").toString();
        QCOMPARE(got, expected);
    }

    void searchLimits()
    {
        const User u = registerUser(*c, "pia");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        // 60 matches span two pages of 50 and 10; the extra "hay" message must not be counted.
        for (int i = 0; i < 60; ++i)
            sendMessage(*c, u, channel, QStringLiteral("needle %1").arg(i));
        sendMessage(*c, u, channel, "hay");
        const Reply first = c->call("GET", "/channels/" + channel + "/messages?q=needle", QJsonValue::Undefined, u.token);
        QCOMPARE(first.obj().value("messages").toArray().size(), 50);
        const QString next = first.obj().value("next_before").toString();
        QVERIFY(!next.isEmpty());
        // Search pages with the same before cursor as plain listing, and the last page returns a
        // null next_before.
        const Reply second = c->call("GET", "/channels/" + channel + "/messages?q=needle&before=" + next, QJsonValue::Undefined, u.token);
        QCOMPARE(second.obj().value("messages").toArray().size(), 10);
        QVERIFY(second.obj().value("next_before").isNull());
        // The query may be at most 80 characters; 81 is refused.
        QCOMPARE(c->call("GET", "/channels/" + channel + "/messages?q=" + QString(81, 'a'), QJsonValue::Undefined, u.token).code(), QString("invalid_input"));
        QCOMPARE(c->call("GET", "/channels/" + channel + "/messages?q=" + QString(80, 'a'), QJsonValue::Undefined, u.token).status, 200);
    }

    void killedServiceLosesNothing()
    {
        const User u = registerUser(*c, "sam");
        const QString channel = createChannel(*c, u, createCommunity(*c, u));
        QStringList acked;
        // Every message in acked got a 201, so the service has acknowledged it before the kill.
        for (int i = 0; i < 100; ++i) {
            const Reply r = c->call("POST", "/channels/" + channel + "/messages", QJsonObject{{"body", QString::number(i)}}, u.token);
            QCOMPARE(r.status, 201);
            acked << r.obj().value("id").toString();
        }
        // Kills the process outright rather than stopping it, so no orderly shutdown runs.
        svc->kill();
        QVERIFY(svc->start()); // same database files, as after a crash
        // A new client is needed because the restarted service may listen on a different address,
        // and tokens are taken from a fresh login.
        Client c2(svc->api());
        const Reply login = c2.call("POST", "/auth/login", QJsonObject{{"email", u.email}, {"password", kPassword}});
        const QString token = login.obj().value("access_token").toString();
        QStringList stored;
        QString before;
        // Reads every page back; next_before as null converts to an empty string and ends the
        // loop.
        do {
            const Reply r = c2.call("GET", "/channels/" + channel + "/messages" + (before.isEmpty() ? QString() : "?before=" + before), QJsonValue::Undefined, token);
            for (const QJsonValue &m : r.obj().value("messages").toArray())
                stored.prepend(m.toObject().value("id").toString());
            before = r.obj().value("next_before").toString();
        } while (!before.isEmpty());
        // All 100 acknowledged messages survived, in order, with the same ids.
        QCOMPARE(stored, acked);
        // Ids keep rising after the restart, so a new message never reuses or falls below an older
        // id.
        const QString later = sendMessage(c2, User{u.id, token}, channel, "after restart");
        QVERIFY(later.toULongLong() > acked.last().toULongLong());
    }

};

// Builds the test runner on QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(ContentTest)
#include "content_test.moc"
