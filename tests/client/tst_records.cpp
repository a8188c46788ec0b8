// Records of the service: parsing of good and malformed bodies, message id ordering,
// timestamps, and request bodies.

#include "client/records.h"
#include "client/requestbodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>

using namespace lumetra;

namespace {

QString opt(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("<none>");
}
QString opt(const std::optional<MessageId> &v)
{
    return v ? v->text() : QStringLiteral("<none>");
}
QString when(const QDateTime &t)
{
    // Times are shown in UTC with milliseconds, so different offsets of one instant look the same.
    // For example, 18:04:05.250+03:00 becomes 15:04:05.250Z.
    return t.toUTC().toString(Qt::ISODateWithMs);
}
QString opt(const std::optional<QDateTime> &v)
{
    return v ? when(*v) : QStringLiteral("<none>");
}
// Booleans are written as 1 or 0 to keep table rows short.
QString b(bool v)
{
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

// One line per record with every field, so a table row can state what a body must give.
QString describe(const TokenPair &p) { return p.accessToken + "|" + p.refreshToken; }
QString describe(const RegistrationMode &m) { return b(m.codeRequired); }
QString describe(const User &u)
{
    return QStringList{u.id, u.username, u.displayName, b(u.isAdmin), b(u.megaAdmin)}.join('|');
}
QString describe(const Community &c)
{
    return QStringList{c.id, c.name, c.description, roleName(c.role)}.join('|');
}
QString describe(const Channel &c)
{
    return QStringList{c.id, c.name, c.description, channelKindName(c.kind), opt(c.parentId),
                       QString::number(c.position), b(c.unread)}.join('|');
}
QString describe(const Member &m)
{
    return QStringList{m.id, m.displayName, m.username, roleName(m.role), b(m.megaAdmin)}.join('|');
}
QString describe(const BannedUser &u) { return u.id + "|" + u.displayName; }
QString describe(const VoicePresenceEntry &e)
{
    return QStringList{e.channelId, e.id, e.displayName, b(e.megaAdmin)}.join('|');
}
QString describe(const Invite &i) { return i.code; }
QString describe(const VoiceToken &t) { return t.url + "|" + t.token; }
QString describe(const SocketTicket &t) { return t.ticket; }
QString describe(const Reaction &r) { return r.emoji + ":" + QString::number(r.count) + ":" + b(r.mine); }
// A message lists every field in order, with its reactions in brackets as emoji:count:mine, so a
// missing reply and an empty reaction list both show up in the line.
QString describe(const Message &m)
{
    QStringList reactions;
    for (const Reaction &r : m.reactions)
        reactions << describe(r);
    return QStringList{m.id.text(), m.authorId, m.authorName, b(m.megaAdmin), m.body, when(m.createdAt),
                       opt(m.editedAt), opt(m.replyTo), opt(m.replyBody), "[" + reactions.join(',') + "]"}
        .join('|');
}
// A page shows only its message ids and its two cursors; the messages' own fields are covered by
// the Message rows.
QString describe(const MessagePage &p)
{
    QStringList ids;
    for (const Message &m : p.messages)
        ids << m.id.text();
    return "[" + ids.join(',') + "]|" + opt(p.nextBefore) + "|" + opt(p.lastRead);
}
QString describe(const ChatEvent &e)
{
    // "changed" carries no count, while a presence event adds its count, as in "presence:4".
    return (e.type == ChatEvent::Type::Changed ? "changed" : "presence:" + QString::number(e.count));
}
QString describe(const RegistrationCode &c)
{
    return QStringList{opt(c.hint), when(c.createdAt), opt(c.createdBy), opt(c.usedAt),
                       opt(c.usedByDisplayName), opt(c.usedByUsername), opt(c.usedByEmail)}.join('|');
}
QString describe(const CreatedRegistrationCodes &c) { return c.codes.join(','); }
// Any list becomes "{a;b}", using the describe overload of its element type, and an empty list
// becomes "{}".
template <class T>
QString describe(const QList<T> &list)
{
    QStringList items;
    for (const T &item : list)
        items << describe(item);
    return "{" + items.join(";") + "}";
}

// "= <description>" for a parsed record, "! <message>" for an error.
template <class T>
QString run(const QJsonValue &json, Result<T> (*parse)(const QJsonValue &))
{
    const Result<T> r = parse(json);
    if (r.ok())
        return "= " + describe(r.value());
    // A parse failure reported as an API error is marked in the text. The row check in parse()
    // still only looks for the "! " start and the expected part of the message.
    if (r.error().isApiError())
        return "! (unexpected ApiError) " + r.error().message();
    return "! " + r.error().message();
}

// The record name picks its parser. An unknown name returns text that starts with neither "= " nor
// "! ", so a row with a mistyped record fails whichever kind of result it expects.
QString parseAs(const QString &record, const QJsonValue &json)
{
    if (record == "TokenPair") return run(json, &TokenPair::fromJson);
    if (record == "RegistrationMode") return run(json, &RegistrationMode::fromJson);
    if (record == "User") return run(json, &User::fromJson);
    if (record == "Community") return run(json, &Community::fromJson);
    if (record == "Channel") return run(json, &Channel::fromJson);
    if (record == "Member") return run(json, &Member::fromJson);
    if (record == "BannedUser") return run(json, &BannedUser::fromJson);
    if (record == "VoicePresenceEntry") return run(json, &VoicePresenceEntry::fromJson);
    if (record == "Invite") return run(json, &Invite::fromJson);
    if (record == "VoiceToken") return run(json, &VoiceToken::fromJson);
    if (record == "SocketTicket") return run(json, &SocketTicket::fromJson);
    if (record == "Reaction") return run(json, &Reaction::fromJson);
    if (record == "Message") return run(json, &Message::fromJson);
    if (record == "MessagePage") return run(json, &MessagePage::fromJson);
    if (record == "ChatEvent") return run(json, &ChatEvent::fromJson);
    if (record == "RegistrationCode") return run(json, &RegistrationCode::fromJson);
    if (record == "CreatedRegistrationCodes") return run(json, &CreatedRegistrationCodes::fromJson);
    // List parsers put the element index into the error path, as in "Channel[1].name".
    if (record == "[Channel]") return run(json, &listFromJson<Channel>);
    if (record == "[Member]") return run(json, &listFromJson<Member>);
    return "unknown record " + record;
}

// Any JSON text, including a bare value.
QJsonValue jsonOf(const QByteArray &text)
{
    // The text is wrapped in an array so that bare values such as null or "a" also parse. If the
    // text is not valid JSON the array is empty, at(0) gives Undefined, and parse() stops the row.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// The id is 2^53+1, which a double cannot hold, so it must stay text. The timestamp carries an
// offset, and the extra "pinned" field must be ignored. Other rows derive their broken variants
// from this text by replacing pieces of it.
const QByteArray kMessage =
    R"({"id":"9007199254740993","author_id":"u1","author_name":"Анна","mega_admin":false,"body":"привет",)"
    R"("created_at":"2026-12-05T18:04:05.250+03:00","edited_at":null,"reply_to":null,"reply_body":null,)"
    R"("reactions":[{"emoji":"👍","count":2,"mine":true}],"pinned":true})";

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void socketFrames_data();
    void socketFrames();
    void messageIdOrder_data();
    void messageIdOrder();
    void messageIdRejects_data();
    void messageIdRejects();
    void messageIdsSortNumerically();
    void timestamps_data();
    void timestamps();
    void roles();
    void requestBodies();
    void formEncode_data();
    void formEncode();
    void messagesPath_data();
    void messagesPath();
};

void RecordsTest::parse_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // "= description", or "! " and a part of the error

    // Each row gives a name, the record to parse, the JSON text, and either the exact description
    // or the part of the error that must appear.
    auto row = [](const char *name, const char *record, const QByteArray &json, const QString &expected) {
        QTest::newRow(name) << QString(record) << json << expected;
    };

    // Unknown fields such as expires_in are ignored, and only the two tokens are kept.
    row("pair", "TokenPair", R"({"access_token":"a","refresh_token":"r","expires_in":900})", "= a|r");
    row("pair missing refresh", "TokenPair", R"({"access_token":"a"})", "! TokenPair.refresh_token");
    row("pair access number", "TokenPair", R"({"access_token":1,"refresh_token":"r"})", "! TokenPair.access_token");
    // A value that is not an object fails with just the record name, without any field path.
    row("pair is array", "TokenPair", R"(["a","r"])", "! TokenPair");
    row("pair is text", "TokenPair", R"("a")", "! TokenPair");
    row("pair is null", "TokenPair", "null", "! TokenPair");

    row("mode", "RegistrationMode", R"({"code_required":true})", "= 1");
    // A boolean field accepts only JSON true or false, never the number 1 or the text "true".
    row("mode as number", "RegistrationMode", R"({"code_required":1})", "! RegistrationMode.code_required");

    row("user", "User",
        R"({"id":"u1","username":"anna","display_name":"Анна","is_admin":true,"mega_admin":false,"email":"x"})",
        "= u1|anna|Анна|1|0");
    row("user admin as text", "User",
        R"({"id":"u1","username":"anna","display_name":"Анна","is_admin":"true","mega_admin":false})",
        "! User.is_admin");
    row("user name null", "User",
        R"({"id":"u1","username":"anna","display_name":null,"is_admin":true,"mega_admin":false})",
        "! User.display_name");
    row("user id number", "User",
        R"({"id":5,"username":"anna","display_name":"A","is_admin":true,"mega_admin":false})", "! User.id");

    row("community", "Community", R"({"id":"c1","name":"Друзья","description":"","role":"administrator"})",
        "= c1|Друзья||administrator");
    row("community unknown role", "Community", R"({"id":"c1","name":"n","description":"","role":"king"})",
        "! Community.role");
    row("community no description", "Community", R"({"id":"c1","name":"n","role":"owner"})",
        "! Community.description");

    // The shared fields are missing their braces and the kind, parent and position, which each row
    // adds so that it varies only those.
    const QByteArray channel = R"("id":"ch1","name":"общий","description":"тема","unread":true,)";
    row("channel top level", "Channel", "{" + channel + R"("kind":"text","parent_id":null,"position":0})",
        "= ch1|общий|тема|text|<none>|0|1");
    row("channel parent absent", "Channel", "{" + channel + R"("kind":"voice","position":3})",
        "= ch1|общий|тема|voice|<none>|3|1");
    // The position must be a whole number from 0 to 2147483647. Here 2147483647 and 2.0 pass,
    // while 1.5, -1, "3" and 2147483648 fail in the rows below.
    row("channel in category", "Channel",
        "{" + channel + R"("kind":"text","parent_id":"cat","position":2147483647})",
        "= ch1|общий|тема|text|cat|2147483647|1");
    row("channel position 2.0", "Channel", "{" + channel + R"("kind":"category","position":2.0})",
        "= ch1|общий|тема|category|<none>|2|1");
    row("channel unknown kind", "Channel", "{" + channel + R"("kind":"stage","position":0})", "! Channel.kind");
    row("channel position fraction", "Channel", "{" + channel + R"("kind":"text","position":1.5})",
        "! Channel.position");
    row("channel position text", "Channel", "{" + channel + R"("kind":"text","position":"3"})",
        "! Channel.position");
    row("channel position negative", "Channel", "{" + channel + R"("kind":"text","position":-1})",
        "! Channel.position");
    row("channel position too big", "Channel", "{" + channel + R"("kind":"text","position":2147483648})",
        "! Channel.position");
    row("channel parent number", "Channel", "{" + channel + R"("kind":"text","position":0,"parent_id":7})",
        "! Channel.parent_id");

    row("member", "Member",
        R"({"id":"u2","display_name":"Боб","username":"bob","role":"moderator","mega_admin":true})",
        "= u2|Боб|bob|moderator|1");
    row("member role number", "Member",
        R"({"id":"u2","display_name":"Боб","username":"bob","role":1,"mega_admin":true})", "! Member.role");

    // banned_at is not part of the record and is ignored.
    row("banned", "BannedUser", R"({"id":"u3","display_name":"Ева","banned_at":"x"})", "= u3|Ева");
    row("banned no id", "BannedUser", R"({"display_name":"Ева"})", "! BannedUser.id");

    row("presence", "VoicePresenceEntry", R"({"channel_id":"v1","id":"u1","display_name":"A","mega_admin":false})",
        "= v1|u1|A|0");
    row("presence badge null", "VoicePresenceEntry",
        R"({"channel_id":"v1","id":"u1","display_name":"A","mega_admin":null})", "! VoicePresenceEntry.mega_admin");

    row("invite", "Invite", R"({"code":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})",
        "= 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    row("invite code number", "Invite", R"({"code":12})", "! Invite.code");
    row("voice token", "VoiceToken", R"({"url":"ws://127.0.0.1:7880","token":"jwt"})", "= ws://127.0.0.1:7880|jwt");
    row("voice token missing", "VoiceToken", R"({"url":"ws://x"})", "! VoiceToken.token");
    row("ticket", "SocketTicket", R"({"ticket":"t-1"})", "= t-1");
    row("ticket null", "SocketTicket", R"({"ticket":null})", "! SocketTicket.ticket");

    row("reaction", "Reaction", R"({"emoji":"🎉","count":3,"mine":false})", "= 🎉:3:0");
    row("reaction negative count", "Reaction", R"({"emoji":"🎉","count":-1,"mine":false})", "! Reaction.count");
    row("reaction mine missing", "Reaction", R"({"emoji":"🎉","count":1})", "! Reaction.mine");

    row("message", "Message", kMessage,
        "= 9007199254740993|u1|Анна|0|привет|2026-12-05T15:04:05.250Z|<none>|<none>|<none>|[👍:2:1]");
    row("message answering a removed one", "Message",
        R"({"id":"12","author_id":"u1","author_name":"A","mega_admin":true,"body":"b",)"
        R"("created_at":"2026-12-05T18:04:05Z","edited_at":"2026-12-05T19:00:00.5Z","reply_to":"11",)"
        R"("reactions":[]})",
        "= 12|u1|A|1|b|2026-12-05T18:04:05.000Z|2026-12-05T19:00:00.500Z|11|<none>|[]");
    // The same digits as a JSON number are rejected, because as a double 9007199254740993 would
    // lose its last digit.
    row("message id as number", "Message", QByteArray(kMessage).replace(R"("9007199254740993")", "9007199254740993"),
        "! Message.id");
    row("message id not decimal", "Message", QByteArray(kMessage).replace(R"("9007199254740993")", R"("12a")"),
        "! Message.id");
    row("message time without zone", "Message",
        QByteArray(kMessage).replace("2026-12-05T18:04:05.250+03:00", "2026-12-05T18:04:05"), "! Message.created_at");
    row("message reply_to number", "Message", QByteArray(kMessage).replace(R"("reply_to":null)", R"("reply_to":11)"),
        "! Message.reply_to");
    // reactions is the one list here that must be present; an empty array is fine.
    row("message without reactions", "Message",
        QByteArray(kMessage).replace(R"(,"reactions":[{"emoji":"👍","count":2,"mine":true}])", ""),
        "! Message.reactions");
    // Errors inside nested records carry the full path down to the field.
    row("message with bad reaction", "Message", QByteArray(kMessage).replace(R"("count":2)", R"("count":"2")"),
        "! Message.reactions[0].count");

    // A cursor beyond 2^64 is kept exactly as sent.
    row("page", "MessagePage",
        "{\"messages\":[" + kMessage + "],\"next_before\":\"18446744073709551617\",\"last_read\":null}",
        "= [9007199254740993]|18446744073709551617|<none>");
    row("page empty, cursors absent", "MessagePage", R"({"messages":[]})", "= []|<none>|<none>");
    row("page cursor number", "MessagePage", R"({"messages":[],"last_read":5})", "! MessagePage.last_read");
    row("page messages object", "MessagePage", R"({"messages":{}})", "! MessagePage.messages");
    // The first message parses, and the error names the index of the broken one and its first
    // missing field.
    row("page bad second message", "MessagePage", "{\"messages\":[" + kMessage + ",{\"id\":\"1\"}]}",
        "! MessagePage.messages[1].author_id");

    row("event changed", "ChatEvent", R"({"type":"chat.changed"})", "= changed");
    row("event presence", "ChatEvent", R"({"type":"chat.presence","count":4})", "= presence:4");
    row("event presence without count", "ChatEvent", R"({"type":"chat.presence"})", "! ChatEvent.count");
    row("event unknown", "ChatEvent", R"({"type":"chat.typing"})", "! ChatEvent.type");
    row("event count text", "ChatEvent", R"({"type":"chat.presence","count":"4"})", "! ChatEvent.count");

    row("code free", "RegistrationCode", R"({"hint":"AB12","created_at":"2026-01-02T03:04:05Z","created_by":"root",)"
        R"("used_at":null})", "= AB12|2026-01-02T03:04:05.000Z|root|<none>|<none>|<none>|<none>");
    // -01:30 is converted to UTC by adding 1:30, so 00:00 becomes 01:30.
    row("code used", "RegistrationCode", R"({"hint":null,"created_at":"2026-01-02T03:04:05Z","created_by":null,)"
        R"("used_at":"2026-01-03T00:00:00-01:30","used_by_display_name":"Ann","used_by_username":"ann",)"
        R"("used_by_email":"a@b.c"})", "= <none>|2026-01-02T03:04:05.000Z|<none>|2026-01-03T01:30:00.000Z|Ann|ann|a@b.c");
    // used_at must be present, even though it may be null.
    row("code used_at absent", "RegistrationCode", R"({"created_at":"2026-01-02T03:04:05Z"})",
        "! RegistrationCode.used_at");
    row("code hint number", "RegistrationCode", R"({"hint":1234,"created_at":"2026-01-02T03:04:05Z","used_at":null})",
        "! RegistrationCode.hint");

    row("created codes", "CreatedRegistrationCodes", R"({"codes":["LX-1","LX-2"]})", "= LX-1,LX-2");
    row("created codes with number", "CreatedRegistrationCodes", R"({"codes":["LX-1",2]})",
        "! CreatedRegistrationCodes.codes[1]");

    row("channel list", "[Channel]",
        R"([{"id":"a","name":"n","description":"","kind":"category","position":0,"unread":false},)"
        R"({"id":"b","name":"m","description":"","kind":"text","parent_id":"a","position":1,"unread":false}])",
        "= {a|n||category|<none>|0|0;b|m||text|a|1|0}");
    row("channel list bad element", "[Channel]",
        R"([{"id":"a","name":"n","description":"","kind":"text","position":0,"unread":false},{"id":"b"}])",
        "! Channel[1].name");
    row("nested list not an array", "MessagePage", R"({"messages":[{"id":"1","author_id":"u","author_name":"a",)"
        R"("mega_admin":false,"body":"b","created_at":"2026-01-01T00:00:00Z","reactions":{}}]})",
        "! MessagePage.messages[0].reactions");
    // This row checks the exact wording of the error for a non-object element.
    row("list element not an object", "[Member]", R"([7])", "! Member[0] должен быть JSON-объектом");
    // After "! " the expected part is empty, so any error passes, as long as the parse fails.
    row("member list is object", "[Member]", R"({"members":[]})", "! ");
}

void RecordsTest::parse()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    const QJsonValue value = jsonOf(json);
    // Undefined means that the row's own JSON text is broken, not that the parser failed.
    QVERIFY2(!value.isUndefined(), "row JSON does not parse");
    const QString got = parseAs(record, value);
    // Success rows must match exactly; error rows need only the "! " start and the expected part
    // somewhere in the message.
    if (expected.startsWith("= "))
        QCOMPARE(got, expected);
    else
        QVERIFY2(got.startsWith("! ") && got.contains(expected.mid(2)), qPrintable(got));
}

void RecordsTest::socketFrames_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("expected"); // "= description", or "! " and a part of the error
    // Frames are raw socket text, and extra fields such as channel_id are ignored.
    QTest::newRow("changed") << R"({"type":"chat.changed","channel_id":"c1"})" << "= changed";
    QTest::newRow("presence") << R"({"type":"chat.presence","count":0})" << "= presence:0";
    // Text that is not JSON, including the empty frame, gives the generic malformed-answer message
    // rather than a record path.
    QTest::newRow("not JSON") << "hello" << "! Некорректный ответ сервиса";
    QTest::newRow("empty") << "" << "! Некорректный ответ сервиса";
    QTest::newRow("array") << R"([{"type":"chat.changed"}])" << "! ChatEvent";
    QTest::newRow("type number") << R"({"type":1})" << "! ChatEvent.type";
}

void RecordsTest::socketFrames()
{
    QFETCH(QString, frame);
    QFETCH(QString, expected);
    const Result<ChatEvent> event = ChatEvent::fromFrame(frame);
    const QString got = event.ok() ? "= " + describe(event.value()) : "! " + event.error().message();
    if (expected.startsWith("= "))
        QCOMPARE(got, expected);
    else
        QVERIFY2(got.startsWith("! ") && got.contains(expected.mid(2)), qPrintable(got));
}

void RecordsTest::messageIdOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // sign of a - b

    QTest::newRow("short") << "9" << "10" << -1;
    QTest::newRow("equal") << "42" << "42" << 0;
    // Leading zeros do not change the value, but text() keeps the digits as sent, which the check
    // below confirms.
    QTest::newRow("leading zeros") << "00010" << "10" << 0;
    QTest::newRow("zero") << "0" << "000" << 0;
    // These rows differ only past what a double, or past what a 64-bit integer, can hold, so the
    // order must be decided on the decimal text itself.
    QTest::newRow("above 2^53, last digit") << "9007199254740993" << "9007199254740992" << 1;
    QTest::newRow("above 2^53, adjacent") << "9007199254740994" << "9007199254740995" << -1;
    QTest::newRow("2^64 vs 2^64-1") << "18446744073709551616" << "18446744073709551615" << 1;
    QTest::newRow("above 2^64, last digit") << "18446744073709551617" << "18446744073709551618" << -1;
    QTest::newRow("40 digits") << "1234567890123456789012345678901234567891"
                               << "1234567890123456789012345678901234567890" << 1;
    // 21 digits against 20, so after leading zeros are set aside the longer number is the larger
    // one.
    QTest::newRow("more digits wins") << "100000000000000000000" << "99999999999999999999" << 1;
}

void RecordsTest::messageIdOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const auto x = MessageId::fromString(a);
    const auto y = MessageId::fromString(b);
    QVERIFY(x && y);
    QCOMPARE(x->text(), a); // kept exactly as sent
    // All four operators are checked against one expected sign, so they have to agree with each
    // other and in both directions.
    QCOMPARE(*x < *y, order < 0);
    QCOMPARE(*x > *y, order > 0);
    QCOMPARE(*x == *y, order == 0);
    QCOMPARE(*y < *x, order > 0);
    // Equal ids must hash equally; the seed 7 is an arbitrary non-zero seed.
    if (order == 0)
        QCOMPARE(qHash(*x, 7), qHash(*y, 7));
    // A default-constructed id sorts before every parsed one, even "0".
    QVERIFY(MessageId() < *x); // null sorts first
}

void RecordsTest::messageIdRejects_data()
{
    QTest::addColumn<QString>("text");
    for (const char *bad : {"", "-1", "+1", "1.0", "1e3", " 1", "1 ", "abc", "0x1F"})
        QTest::newRow(bad[0] ? bad : "empty") << QString(bad);
    // Digits from other scripts are rejected too; only ASCII 0 to 9 count.
    QTest::newRow("fullwidth digit") << QString::fromUtf8("１２");
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("٣");
}

void RecordsTest::messageIdRejects()
{
    QFETCH(QString, text);
    QVERIFY(!MessageId::fromString(text).has_value());
}

void RecordsTest::messageIdsSortNumerically()
{
    const QStringList texts = {"18446744073709551616", "9", "9007199254740993", "10", "0",
                               "9007199254740992", "18446744073709551615", "11"};
    QList<MessageId> ids;
    for (const QString &t : texts)
        ids << *MessageId::fromString(t);
    // std::sort uses operator<, so the result is numeric order, not text order ("10" after "9").
    std::sort(ids.begin(), ids.end());
    QStringList sorted;
    for (const MessageId &id : ids)
        sorted << id.text();
    QCOMPARE(sorted, (QStringList{"0", "9", "10", "11", "9007199254740992", "9007199254740993",
                                  "18446744073709551615", "18446744073709551616"}));
}

void RecordsTest::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // empty: rejected

    QTest::newRow("Z") << "2026-12-05T18:04:05Z" << "2026-12-05T18:04:05.000Z";
    QTest::newRow("offset") << "2026-12-05T18:04:05+03:00" << "2026-12-05T15:04:05.000Z";
    // The negative offset carries the UTC time into the next day and the next year.
    QTest::newRow("negative offset") << "2026-12-31T23:30:00-02:00" << "2027-01-01T01:30:00.000Z";
    // Extra fraction digits are cut down to milliseconds (.123456 becomes .123), and one digit is
    // padded (.5 becomes .500).
    QTest::newRow("microseconds") << "2026-12-05T18:04:05.123456Z" << "2026-12-05T18:04:05.123Z";
    QTest::newRow("one fraction digit") << "2026-12-05T18:04:05.5Z" << "2026-12-05T18:04:05.500Z";
    // Lower-case t and z, and a space in place of T, are accepted.
    QTest::newRow("lower case") << "2026-12-05t18:04:05z" << "2026-12-05T18:04:05.000Z";
    QTest::newRow("space separator") << "2026-12-05 18:04:05Z" << "2026-12-05T18:04:05.000Z";
    // A time without a zone is rejected rather than read as local time.
    QTest::newRow("no zone") << "2026-12-05T18:04:05" << "";
    QTest::newRow("date only") << "2026-12-05" << "";
    QTest::newRow("31 February") << "2026-02-31T00:00:00Z" << "";
    QTest::newRow("hour 24") << "2026-12-05T24:00:00Z" << "";
    QTest::newRow("bad offset") << "2026-12-05T18:04:05+25:00" << "";
    QTest::newRow("epoch number") << "1733421845" << "";
}

void RecordsTest::timestamps()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const auto parsed = parseTimestamp(text);
    // A rejected text gives an empty string, which the rows use as their "rejected" mark.
    QCOMPARE(parsed ? parsed->toUTC().toString(Qt::ISODateWithMs) : QString(), utc);
}

void RecordsTest::roles()
{
    // Higher roles have higher ranks, from owner at 3 down to member at 0.
    QCOMPARE(roleRank(Role::Owner), 3);
    QCOMPARE(roleRank(Role::Administrator), 2);
    QCOMPARE(roleRank(Role::Moderator), 1);
    QCOMPARE(roleRank(Role::Member), 0);
    for (Role r : {Role::Owner, Role::Administrator, Role::Moderator, Role::Member})
        QCOMPARE(roleFromName(roleName(r)), r);
    // Role names match case by case, so "Owner" is not a role name.
    QCOMPARE(roleFromName("Owner"), std::nullopt);
}

void RecordsTest::requestBodies()
{
    // A category is sent with parent_id null even when a parent is set, while the voice channel
    // below keeps its parent.
    ChannelBody category{"Игры", "", ChannelKind::Category, QString("stale-parent"), 4};
    QCOMPARE(category.toJson(), (QJsonObject{{"name", "Игры"}, {"description", ""}, {"kind", "category"},
                                             {"parent_id", QJsonValue::Null}, {"position", 4}}));
    ChannelBody text{"общий", "d", ChannelKind::Voice, QString("cat"), 0};
    QCOMPARE(text.toJson().value("parent_id"), QJsonValue("cat"));

    // An id beyond 2^64 goes out as JSON text, digit for digit.
    const auto id = MessageId::fromString(u"18446744073709551617");
    SendMessageBody reply{"ok", id, "0f8fad5b-d9cb-469f-a165-70867728950e"};
    QCOMPARE(reply.toJson(), (QJsonObject{{"body", "ok"}, {"reply_to", "18446744073709551617"},
                                          {"client_message_id", "0f8fad5b-d9cb-469f-a165-70867728950e"}}));
    SendMessageBody plain{"ok", std::nullopt, "x"};
    // Without a reply, reply_to is still sent as null, not left out.
    QCOMPARE(plain.toJson().value("reply_to"), QJsonValue(QJsonValue::Null));
    QVERIFY(plain.toJson().contains("reply_to"));

    QCOMPARE(readMarkerBody(*id), (QJsonObject{{"message_id", "18446744073709551617"}}));
    // An empty registration code is sent as "", not dropped.
    QCOMPARE(RegisterBody({"e", "p", "u", "d", ""}).toJson().value("registration_code"), QJsonValue(""));
    QCOMPARE(roleBody(Role::Moderator), (QJsonObject{{"role", "moderator"}}));
    QCOMPARE(InviteBody({5, 72}).toJson(), (QJsonObject{{"max_uses", 5}, {"expires_in_hours", 72}}));
    QCOMPARE(ReactionBody({"👍", false}).toJson(), (QJsonObject{{"emoji", "👍"}, {"enabled", false}}));
}

void RecordsTest::formEncode_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    // Spaces become "+", and only letters, digits and * - . _ stay as they are. Every other byte
    // is percent-encoded, including "~", and non-ASCII text is encoded as its UTF-8 bytes.
    QTest::newRow("space") << "hello world" << "hello+world";
    QTest::newRow("safe marks") << "a*b-c.d_e" << "a*b-c.d_e";
    QTest::newRow("reserved") << "a&b=c+d?#/%" << "a%26b%3Dc%2Bd%3F%23%2F%25";
    QTest::newRow("tilde") << "~" << "%7E";
    QTest::newRow("cyrillic") << "ёж" << "%D1%91%D0%B6";
    QTest::newRow("emoji") << "👍" << "%F0%9F%91%8D";
}

void RecordsTest::formEncode()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(lumetra::formEncode(value), encoded);
}

void RecordsTest::messagesPath_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("path");
    // An empty cursor or query leaves out its parameter. When both are given, before comes first
    // and q second, and the query is form-encoded.
    QTest::newRow("first page") << "" << "" << "/channels/c1/messages";
    QTest::newRow("older page") << "18446744073709551617" << "" << "/channels/c1/messages?before=18446744073709551617";
    QTest::newRow("search") << "" << "кот и пёс" << "/channels/c1/messages?q=%D0%BA%D0%BE%D1%82+%D0%B8+%D0%BF%D1%91%D1%81";
    QTest::newRow("both") << "5" << "a b" << "/channels/c1/messages?before=5&q=a+b";
}

void RecordsTest::messagesPath()
{
    QFETCH(QString, before);
    QFETCH(QString, query);
    QFETCH(QString, path);
    std::optional<MessageId> cursor;
    // An empty "before" means that no cursor is passed at all.
    if (!before.isEmpty())
        cursor = MessageId::fromString(before);
    QCOMPARE(lumetra::messagesPath("c1", cursor, query), path);
}

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
