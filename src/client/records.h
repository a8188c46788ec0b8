#pragma once

// The records the service exchanges with the client. Each record that the service sends
// has a parser, fromJson(), that checks every listed field:
//  - a missing required field, or a listed field of the wrong JSON type, is an Error (a
//    platform error naming the record and field), never a crash or a made-up value;
//  - optional fields (std::optional members) may be absent or null, both mean "none",
//    except RegistrationCode::usedAt, which must be present (null while the code is free);
//  - fields the record does not list are ignored.
// Ids are text used as they are; message ids are MessageId; timestamps are RFC 3339 text
// with a zone designator, parsed to QDateTime.

#include "client/messageid.h"
#include "client/result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace lumetra {

enum class Role { Member, Moderator, Administrator, Owner };
// owner 3, administrator 2, moderator 1, member 0.
int roleRank(Role role);
// "owner", "administrator", "moderator", "member".
QString roleName(Role role);
std::optional<Role> roleFromName(const QString &name);

// Answer of sign-in, registration and refresh; kept whole as the Session.
struct TokenPair
{
    QString accessToken;
    QString refreshToken;
    static Result<TokenPair> fromJson(const QJsonValue &json);
};

// Body of a failed answer. A body that is not a JSON object, or whose `code` is not text,
// has no code.
struct ErrorBody
{
    std::optional<QString> code;
    static ErrorBody fromBody(const QByteArray &body);
};

// Answer of GET /auth/register.
struct RegistrationMode
{
    bool codeRequired = false;
    static Result<RegistrationMode> fromJson(const QJsonValue &json);
};

struct User
{
    QString id;
    QString username;
    QString displayName;
    bool isAdmin = false;
    bool megaAdmin = false;
    static Result<User> fromJson(const QJsonValue &json);
};

struct Community
{
    QString id;
    QString name;
    QString description;
    Role role = Role::Member;
    static Result<Community> fromJson(const QJsonValue &json);
};

enum class ChannelKind { Text, Voice, Category };
// "text", "voice", "category".
QString channelKindName(ChannelKind kind);
std::optional<ChannelKind> channelKindFromName(const QString &name);

// A value views bind to (`channel.name`); `kind` is the kind's name, `parentId` empty at
// the top level.
struct Channel
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString kind READ kindName)
    Q_PROPERTY(QString parentId READ parentIdText)
    Q_PROPERTY(int position MEMBER position)
    Q_PROPERTY(bool unread MEMBER unread)
public:
    QString id;
    QString name;
    QString description;
    ChannelKind kind = ChannelKind::Text;
    std::optional<QString> parentId;
    int position = 0; // 0..2147483647
    bool unread = false;
    static Result<Channel> fromJson(const QJsonValue &json);
    QString kindName() const { return channelKindName(kind); }
    QString parentIdText() const { return parentId.value_or(QString()); }
    bool operator==(const Channel &) const = default;
};

struct Member
{
    QString id;
    QString displayName;
    QString username;
    Role role = Role::Member;
    bool megaAdmin = false;
    static Result<Member> fromJson(const QJsonValue &json);
};

struct BannedUser
{
    QString id;
    QString displayName;
    static Result<BannedUser> fromJson(const QJsonValue &json);
};

struct VoicePresenceEntry
{
    QString channelId;
    QString id;
    QString displayName;
    bool megaAdmin = false;
    static Result<VoicePresenceEntry> fromJson(const QJsonValue &json);
};

// Answer of POST /communities/{id}/invites.
struct Invite
{
    QString code;
    static Result<Invite> fromJson(const QJsonValue &json);
};

// Answer of POST /channels/{id}/voice/token.
struct VoiceToken
{
    QString url;
    QString token;
    static Result<VoiceToken> fromJson(const QJsonValue &json);
};

// Answer of POST /channels/{id}/socket-ticket.
struct SocketTicket
{
    QString ticket;
    static Result<SocketTicket> fromJson(const QJsonValue &json);
};

struct Reaction
{
    QString emoji;
    int count = 0;
    bool mine = false;
    static Result<Reaction> fromJson(const QJsonValue &json);
};

struct Message
{
    MessageId id;
    QString authorId;
    QString authorName;
    bool megaAdmin = false;
    QString body;
    QDateTime createdAt;
    std::optional<QDateTime> editedAt;
    std::optional<MessageId> replyTo;
    std::optional<QString> replyBody; // none: the answered message no longer exists
    QList<Reaction> reactions;
    static Result<Message> fromJson(const QJsonValue &json);
};

// Answer of GET /channels/{id}/messages.
struct MessagePage
{
    QList<Message> messages; // newest first
    std::optional<MessageId> nextBefore;
    std::optional<MessageId> lastRead;
    static Result<MessagePage> fromJson(const QJsonValue &json);
};

// A frame of the channel socket.
struct ChatEvent
{
    enum class Type { Changed, Presence }; // "chat.changed", "chat.presence"
    Type type = Type::Changed;
    int count = 0; // readers connected; only for Presence
    static Result<ChatEvent> fromJson(const QJsonValue &json);
    // Parses one text frame (JSON text).
    static Result<ChatEvent> fromFrame(const QString &frame);
};

struct RegistrationCode
{
    std::optional<QString> hint;
    QDateTime createdAt;
    std::optional<QString> createdBy;
    std::optional<QDateTime> usedAt;
    std::optional<QString> usedByDisplayName;
    std::optional<QString> usedByUsername;
    std::optional<QString> usedByEmail;
    static Result<RegistrationCode> fromJson(const QJsonValue &json);
};

// Answer of POST /admin/registration-codes.
struct CreatedRegistrationCodes
{
    QList<QString> codes;
    static Result<CreatedRegistrationCodes> fromJson(const QJsonValue &json);
};

namespace detail {
// Names the place being parsed ("MessagePage.messages[2]", or "[2]" in a top-level list)
// while it is in scope, so that an error points at the exact field.
class ParsePlace
{
public:
    explicit ParsePlace(QString place);
    ~ParsePlace();
    ParsePlace(const ParsePlace &) = delete;
    ParsePlace &operator=(const ParsePlace &) = delete;
    static QString current();

private:
    QString m_previous;
};
Error notAnArray();
} // namespace detail

// Parses a JSON array whose every element is a T; the first bad element fails the whole
// list, and the error names its index.
template <class T>
Result<QList<T>> listFromJson(const QJsonValue &json)
{
    if (!json.isArray())
        return detail::notAnArray();
    const QJsonArray array = json.toArray();
    const QString place = detail::ParsePlace::current();
    QList<T> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const detail::ParsePlace element(place + u'[' + QString::number(i) + u']');
        Result<T> item = T::fromJson(array.at(i));
        if (!item)
            return item.error();
        out.append(std::move(item).value());
    }
    return out;
}

// Parses an RFC 3339 date-time with a zone designator ("2026-12-05T18:04:05.123Z",
// "...+03:00"); nothing for any other text.
std::optional<QDateTime> parseTimestamp(const QString &text);

} // namespace lumetra
