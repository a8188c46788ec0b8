#pragma once

// Builders shared by the chat suites: messages as records and as the service's JSON.

#include "client/records.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumetra::chat::test {

inline MessageId mid(const QString &text)
{
    return *MessageId::fromString(text);
}

inline QDateTime at(const QString &rfc3339)
{
    return *parseTimestamp(rfc3339);
}

struct MsgData
{
    QString id;
    QString author = QStringLiteral("bob");
    QString createdAt = QStringLiteral("2026-12-05T10:00:00Z");
    QString body = QStringLiteral("text");
    std::optional<QString> replyTo;
    QJsonArray reactions;
    std::optional<QString> replyBody;
    std::optional<QString> editedAt;
};

inline QJsonObject messageJson(const MsgData &s)
{
    QJsonObject o{
        {"id", s.id},
        {"author_id", s.author},
        {"author_name", s.author.toUpper()},
        {"mega_admin", false},
        {"body", s.body.isEmpty() ? QStringLiteral("message ") + s.id : s.body},
        {"created_at", s.createdAt},
        {"edited_at", s.editedAt ? QJsonValue(*s.editedAt) : QJsonValue()},
        {"reply_to", s.replyTo ? QJsonValue(*s.replyTo) : QJsonValue()},
        {"reply_body", s.replyBody ? QJsonValue(*s.replyBody) : QJsonValue()},
        {"reactions", s.reactions},
    };
    return o;
}

inline Message message(const MsgData &s)
{
    return Message::fromJson(messageJson(s)).value();
}

inline QJsonObject pageJson(const QJsonArray &messages, std::optional<QString> nextBefore = {},
                            std::optional<QString> lastRead = {})
{
    return QJsonObject{
        {"messages", messages},
        {"next_before", nextBefore ? QJsonValue(*nextBefore) : QJsonValue()},
        {"last_read", lastRead ? QJsonValue(*lastRead) : QJsonValue()},
    };
}

} // namespace lumetra::chat::test
