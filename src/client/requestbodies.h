#pragma once

// Request bodies and paths of the service calls. Bodies are JSON objects with snake_case
// keys; callers trim the fields that the rules say are trimmed before building a body.

#include "client/messageid.h"
#include "client/records.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumetra {

// POST /auth/login
struct LoginBody
{
    QString email;
    QString password;
    QJsonObject toJson() const;
};

// POST /auth/register
struct RegisterBody
{
    QString email;
    QString password;
    QString username;
    QString displayName;
    QString registrationCode; // sent empty when none was entered
    QJsonObject toJson() const;
};

// POST /communities, PATCH /communities/{id}
struct CommunityBody
{
    QString name;
    QString description;
    QJsonObject toJson() const;
};

// POST /communities/{id}/channels, PATCH /communities/{id}/channels/{channel id}.
// parent_id is sent as null for a category whatever parentId holds.
struct ChannelBody
{
    QString name;
    QString description;
    ChannelKind kind = ChannelKind::Text;
    std::optional<QString> parentId;
    int position = 0;
    QJsonObject toJson() const;
};

// POST /communities/{id}/invites
struct InviteBody
{
    int maxUses = 1;
    int expiresInHours = 24;
    QJsonObject toJson() const;
};

// POST /channels/{id}/messages
struct SendMessageBody
{
    QString body;
    std::optional<MessageId> replyTo;
    QString clientMessageId; // a version 4 UUID, 36 characters
    QJsonObject toJson() const;
};

// POST /channels/{id}/messages/{message id}/reaction
struct ReactionBody
{
    QString emoji;
    bool enabled = true;
    QJsonObject toJson() const;
};

// Single-field bodies.
QJsonObject refreshBody(const QString &refreshToken);   // POST /auth/refresh
QJsonObject roleBody(Role role);                        // PATCH .../members/{user id}
QJsonObject banByLoginBody(const QString &username);    // POST /communities/{id}/bans
QJsonObject joinInviteBody(const QString &code);        // POST /invites/join
QJsonObject editMessageBody(const QString &body);       // PATCH .../messages/{message id}
QJsonObject readMarkerBody(const MessageId &messageId); // POST /channels/{id}/read
QJsonObject createCodesBody(int count);                 // POST /admin/registration-codes

// Form encoding of a query value: space becomes "+", letters, digits and "*-._" stay,
// every other byte of the UTF-8 text is percent-encoded.
QString formEncode(const QString &value);

// "/channels/{id}/messages" with `before` and `q` added only when set (q non-empty).
QString messagesPath(const QString &channelId, const std::optional<MessageId> &before = {},
                     const QString &query = {});

} // namespace lumetra
