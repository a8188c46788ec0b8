/*
 * Turns the service's JSON into records. Each fromJson opens a JsonReader labelled with the
 * record's name, reads every field into a default-built record and hands that record to finish()
 * for the Result. A failed read is noted on the reader, so helpers here check ok() first rather
 * than piling a second error onto the first. Lists go through listFromJson while a ParsePlace
 * names the field, so an element's error carries its path. The enum helpers map roles and channel
 * kinds to and from their wire names.
 */
#include "client/records.h"

#include "client/jsonreader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace lumetra {

using detail::JsonReader;

int roleRank(Role role)
{
    // A higher number means more power, so roles can be compared as plain integers.
    switch (role) {
    case Role::Owner: return 3;
    case Role::Administrator: return 2;
    case Role::Moderator: return 1;
    case Role::Member: return 0;
    }
    // Only a value that is none of the four enumerators gets here; it ranks as a member.
    return 0;
}

QString roleName(Role role)
{
    switch (role) {
    case Role::Owner: return u"owner"_qs;
    case Role::Administrator: return u"administrator"_qs;
    case Role::Moderator: return u"moderator"_qs;
    case Role::Member: return u"member"_qs;
    }
    return {};
}

std::optional<Role> roleFromName(const QString &name)
{
    // Matching is exact and case-sensitive: "Owner" yields nothing.
    for (Role r : {Role::Owner, Role::Administrator, Role::Moderator, Role::Member}) {
        if (roleName(r) == name)
            return r;
    }
    return std::nullopt;
}

QString channelKindName(ChannelKind kind)
{
    switch (kind) {
    case ChannelKind::Text: return u"text"_qs;
    case ChannelKind::Voice: return u"voice"_qs;
    case ChannelKind::Category: return u"category"_qs;
    }
    return {};
}

std::optional<ChannelKind> channelKindFromName(const QString &name)
{
    for (ChannelKind k : {ChannelKind::Text, ChannelKind::Voice, ChannelKind::Category}) {
        if (channelKindName(k) == name)
            return k;
    }
    return std::nullopt;
}

namespace {

Role readRole(JsonReader &r, const char *key)
{
    const QString name = r.text(key);
    // A missing or non-text field is already an error on the reader; Member is only a placeholder.
    if (!r.ok())
        return Role::Member;
    const auto role = roleFromName(name);
    // An unknown name fails the record under this key; the Member returned with it is only a
    // filler.
    if (!role)
        r.fail(key, u"— неизвестная роль «"_qs + name + u"»."_qs);
    return role.value_or(Role::Member);
}

template <class T>
QList<T> readList(JsonReader &r, const char *key)
{
    const QJsonValue json = r.array(key);
    if (!r.ok())
        return {};
    // While this is in scope, elements parsed by listFromJson are placed under it, e.g.
    // "Message.reactions[1]" for the second reaction.
    const detail::ParsePlace place(r.label() + u'.' + QString::fromLatin1(key));
    Result<QList<T>> list = listFromJson<T>(json);
    if (!list) {
        // The element's error, which already names its path, becomes the reader's error.
        r.adoptError(list.error());
        return {};
    }
    return std::move(list).value();
}

} // namespace

std::optional<QDateTime> parseTimestamp(const QString &text)
{
    // A static local is built once. Groups 1 to 6 are the date and time, 7 the fraction, 8 the Z,
    // and 9 to 11 the sign, hours and minutes of an offset.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int second = m.captured(6).toInt();
    if (second == 60) // a leap second is shown as the last second of its minute
        second = 59;
    // Pads and then cuts the fraction to milliseconds: ".5" gives "500" and ".123456" gives "123";
    // digits after the third are dropped, not rounded.
    const int ms = m.hasCaptured(7) ? (m.captured(7) + u"00"_qs).left(3).toInt() : 0;
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), second, ms);
    // QDate and QTime reject out-of-range parts that the pattern lets through, such as month 13 or
    // hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    // Without Z, the offset groups matched. For "-03:30" this gives (3*60+30)*60*-1 = -12600
    // seconds.
    if (!m.hasCaptured(8)) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        // The pattern allows any two digits, so hours of 24 and up and minutes of 60 and up are
        // refused here.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == u"-" ? -1 : 1);
    }
    const QDateTime when(date, time, QTimeZone(offset));
    if (!when.isValid())
        return std::nullopt;
    // Converted to UTC, so the same instant written with different offsets yields the same zone
    // and fields.
    return when.toUTC();
}

Result<TokenPair> TokenPair::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "TokenPair");
    TokenPair p;
    p.accessToken = r.text("access_token");
    p.refreshToken = r.text("refresh_token");
    return r.finish(std::move(p));
}

ErrorBody ErrorBody::fromBody(const QByteArray &body)
{
    // A body that is not JSON gives a null document whose object() is empty, so the lookup finds
    // no code.
    const QJsonValue code = QJsonDocument::fromJson(body).object().value(u"code");
    if (!code.isString())
        return {};
    return {code.toString()};
}

Result<RegistrationMode> RegistrationMode::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "RegistrationMode");
    RegistrationMode m;
    m.codeRequired = r.boolean("code_required");
    return r.finish(m);
}

Result<User> User::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "User");
    User u;
    u.id = r.text("id");
    u.username = r.text("username");
    u.displayName = r.text("display_name");
    u.isAdmin = r.boolean("is_admin");
    u.megaAdmin = r.boolean("mega_admin");
    return r.finish(std::move(u));
}

Result<Community> Community::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "Community");
    Community c;
    c.id = r.text("id");
    c.name = r.text("name");
    c.description = r.text("description");
    c.role = readRole(r, "role");
    return r.finish(std::move(c));
}

Result<Channel> Channel::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "Channel");
    Channel c;
    c.id = r.text("id");
    c.name = r.text("name");
    c.description = r.text("description");
    const QString kind = r.text("kind");
    // The kind is looked up only if it was read, so a missing kind gives one error and not a
    // second "unknown kind" one.
    if (r.ok()) {
        if (const auto k = channelKindFromName(kind))
            c.kind = *k;
        else
            r.fail("kind", u"— неизвестный вид канала «"_qs + kind + u"»."_qs);
    }
    c.parentId = r.optionalText("parent_id");
    // Bounded to 0..INT_MAX, the range the header gives for position.
    c.position = r.integer("position", 0, INT_MAX);
    c.unread = r.boolean("unread");
    return r.finish(std::move(c));
}

Result<Member> Member::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "Member");
    Member m;
    m.id = r.text("id");
    m.displayName = r.text("display_name");
    m.username = r.text("username");
    m.role = readRole(r, "role");
    m.megaAdmin = r.boolean("mega_admin");
    return r.finish(std::move(m));
}

Result<BannedUser> BannedUser::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "BannedUser");
    BannedUser b;
    b.id = r.text("id");
    b.displayName = r.text("display_name");
    return r.finish(std::move(b));
}

Result<VoicePresenceEntry> VoicePresenceEntry::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "VoicePresenceEntry");
    VoicePresenceEntry e;
    e.channelId = r.text("channel_id");
    e.id = r.text("id");
    e.displayName = r.text("display_name");
    e.megaAdmin = r.boolean("mega_admin");
    return r.finish(std::move(e));
}

Result<Invite> Invite::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "Invite");
    Invite i;
    i.code = r.text("code");
    return r.finish(std::move(i));
}

Result<VoiceToken> VoiceToken::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "VoiceToken");
    VoiceToken t;
    t.url = r.text("url");
    t.token = r.text("token");
    return r.finish(std::move(t));
}

Result<SocketTicket> SocketTicket::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "SocketTicket");
    SocketTicket t;
    t.ticket = r.text("ticket");
    return r.finish(std::move(t));
}

Result<Reaction> Reaction::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "Reaction");
    Reaction x;
    x.emoji = r.text("emoji");
    x.count = r.integer("count", 0);
    x.mine = r.boolean("mine");
    return r.finish(std::move(x));
}

Result<Message> Message::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "Message");
    Message m;
    m.id = r.messageId("id");
    m.authorId = r.text("author_id");
    m.authorName = r.text("author_name");
    m.megaAdmin = r.boolean("mega_admin");
    m.body = r.text("body");
    m.createdAt = r.timestamp("created_at");
    m.editedAt = r.optionalTimestamp("edited_at");
    m.replyTo = r.optionalMessageId("reply_to");
    m.replyBody = r.optionalText("reply_body");
    m.reactions = readList<Reaction>(r, "reactions");
    return r.finish(std::move(m));
}

Result<MessagePage> MessagePage::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "MessagePage");
    MessagePage p;
    // A bad message fails the whole page, and its error names its index.
    p.messages = readList<Message>(r, "messages");
    p.nextBefore = r.optionalMessageId("next_before");
    p.lastRead = r.optionalMessageId("last_read");
    return r.finish(std::move(p));
}

Result<ChatEvent> ChatEvent::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "ChatEvent");
    ChatEvent e;
    const QString type = r.text("type");
    // Returns at once when the type is missing or not text, since no branch below can be chosen
    // without it.
    if (!r.ok())
        return r.error();
    if (type == u"chat.changed") {
        e.type = Type::Changed;
    } else if (type == u"chat.presence") {
        e.type = Type::Presence;
        // Only presence events carry a count; changed events leave it at 0.
        e.count = r.integer("count", 0);
    } else {
        r.fail("type", u"— неизвестное событие «"_qs + type + u"»."_qs);
    }
    return r.finish(e);
}

Result<ChatEvent> ChatEvent::fromFrame(const QString &frame)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8(), &parseError);
    // Malformed text is reported with the parser's own message and never reaches the reader.
    if (parseError.error != QJsonParseError::NoError)
        return detail::badRecord(u"кадр канала не является JSON: "_qs + parseError.errorString());
    return fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

Result<RegistrationCode> RegistrationCode::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "RegistrationCode");
    RegistrationCode c;
    c.hint = r.optionalText("hint");
    c.createdAt = r.timestamp("created_at");
    c.createdBy = r.optionalText("created_by");
    // usedAt must be present even though null is allowed, so presence is checked before the
    // optional read, which on its own would take an absent field as none.
    r.requirePresent("used_at");
    c.usedAt = r.optionalTimestamp("used_at");
    c.usedByDisplayName = r.optionalText("used_by_display_name");
    c.usedByUsername = r.optionalText("used_by_username");
    c.usedByEmail = r.optionalText("used_by_email");
    return r.finish(std::move(c));
}

Result<CreatedRegistrationCodes> CreatedRegistrationCodes::fromJson(const QJsonValue &json)
{
    JsonReader r(json, "CreatedRegistrationCodes");
    CreatedRegistrationCodes c;
    const QJsonValue codes = r.array("codes");
    // Read by hand rather than through listFromJson, since the elements are bare strings with no
    // fromJson.
    if (r.ok()) {
        QList<QString> list;
        const QJsonArray array = codes.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The first element that is not text fails under its index, e.g. "codes[3]", and the
            // loop stops there.
            if (!array.at(i).isString()) {
                r.fail(u"codes["_qs + QString::number(i) + u']', u"должно быть текстом."_qs);
                break;
            }
            list.append(array.at(i).toString());
        }
        c.codes = std::move(list);
    }
    return r.finish(std::move(c));
}

} // namespace lumetra
