/*
 * Turns the request structs and single values into the JSON objects the service calls send, and
 * builds the form-encoded query of the message list path. Each toJson writes all of its fields
 * under fixed snake_case keys. An absent optional is written as JSON null rather than left out, so
 * each body always has the same keys.
 */
#include "client/requestbodies.h"

namespace lumetra {

QJsonObject LoginBody::toJson() const
{
    return {{u"email"_qs, email}, {u"password"_qs, password}};
}

QJsonObject RegisterBody::toJson() const
{
    return {{u"email"_qs, email},
            {u"password"_qs, password},
            {u"username"_qs, username},
            {u"display_name"_qs, displayName},
            {u"registration_code"_qs, registrationCode}};
}

QJsonObject CommunityBody::toJson() const
{
    return {{u"name"_qs, name}, {u"description"_qs, description}};
}

QJsonObject ChannelBody::toJson() const
{
    // A category never carries a parent. Kind Category with parentId "p1" still sends "parent_id":
    // null, while a Text channel with "p1" sends "p1".
    const bool hasParent = kind != ChannelKind::Category && parentId.has_value();
    return {{u"name"_qs, name},
            {u"description"_qs, description},
            {u"kind"_qs, channelKindName(kind)},
            {u"parent_id"_qs, hasParent ? QJsonValue(*parentId) : QJsonValue(QJsonValue::Null)},
            {u"position"_qs, position}};
}

QJsonObject InviteBody::toJson() const
{
    return {{u"max_uses"_qs, maxUses}, {u"expires_in_hours"_qs, expiresInHours}};
}

QJsonObject SendMessageBody::toJson() const
{
    // When there is no reply, reply_to is sent as null instead of the key being dropped.
    return {{u"body"_qs, body},
            {u"reply_to"_qs, replyTo ? QJsonValue(replyTo->text()) : QJsonValue(QJsonValue::Null)},
            {u"client_message_id"_qs, clientMessageId}};
}

QJsonObject ReactionBody::toJson() const
{
    return {{u"emoji"_qs, emoji}, {u"enabled"_qs, enabled}};
}

QJsonObject refreshBody(const QString &refreshToken)
{
    return {{u"refresh_token"_qs, refreshToken}};
}

QJsonObject roleBody(Role role)
{
    return {{u"role"_qs, roleName(role)}};
}

QJsonObject banByLoginBody(const QString &username)
{
    return {{u"username"_qs, username}};
}

QJsonObject joinInviteBody(const QString &code)
{
    return {{u"code"_qs, code}};
}

QJsonObject editMessageBody(const QString &body)
{
    return {{u"body"_qs, body}};
}

QJsonObject readMarkerBody(const MessageId &messageId)
{
    return {{u"message_id"_qs, messageId.text()}};
}

QJsonObject createCodesBody(int count)
{
    return {{u"count"_qs, count}};
}

QString formEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = value.toUtf8();
    // Each input byte yields at least one character, so the UTF-8 length is the smallest size the
    // result can have; an escaped byte takes three.
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        // The cast keeps bytes of 0x80 and above non-negative, so c >> 4 indexes hex[] in the
        // range 8..15.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*'
            || c == '-' || c == '.' || c == '_') {
            out += QLatin1Char(ch);
        } else if (c == ' ') {
            out += u'+';
        } else {
            // Example: "a b/é" becomes "a+b%2F%C3%A9"; the two UTF-8 bytes of é are escaped
            // separately.
            out += u'%';
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

QString messagesPath(const QString &channelId, const std::optional<MessageId> &before, const QString &query)
{
    QString path = u"/channels/"_qs + channelId + u"/messages"_qs;
    QStringList params;
    // A before that holds a null id adds nothing, the same as no before at all.
    if (before && !before->isNull())
        params << u"before="_qs + formEncode(before->text());
    if (!query.isEmpty())
        params << u"q="_qs + formEncode(query);
    // Example: channel "c1", no before and query "hi there" give
    // "/channels/c1/messages?q=hi+there".
    if (!params.isEmpty())
        path += u'?' + params.join(u'&');
    return path;
}

} // namespace lumetra
