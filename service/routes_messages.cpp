// Messages of text channels: pages, search, send (idempotent), edit, delete,
// reactions, read markers.
#include "service.h"
#include "validation.h"

#include <QHash>

namespace lumetra::service {

static constexpr int kPageSize = 50;

static QJsonValue idOrNull(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(QString::number(v.toLongLong()));
}

QJsonObject Service::messageJson(const Row &row, const QString &viewerId)
{
    // Columns: id, author_id, author_name, mega_admin, body, created_at, edited_at,
    // reply_to, reply_body.
    const qint64 id = row[0].toLongLong();
    return QJsonObject{{QStringLiteral("id"), QString::number(id)},
                       {QStringLiteral("author_id"), row[1].toString()},
                       {QStringLiteral("author_name"), row[2].toString()},
                       {QStringLiteral("mega_admin"), row[3].toInt() != 0},
                       {QStringLiteral("body"), row[4].toString()},
                       {QStringLiteral("created_at"), isoTime(row[5].toLongLong())},
                       {QStringLiteral("edited_at"),
                        row[6].isNull() ? QJsonValue() : QJsonValue(isoTime(row[6].toLongLong()))},
                       {QStringLiteral("reply_to"), idOrNull(row[7])},
                       {QStringLiteral("reply_body"),
                        row[8].isNull() ? QJsonValue() : QJsonValue(row[8].toString())},
                       {QStringLiteral("reactions"), reactionsFor(id, viewerId)}};
}

QJsonArray Service::reactionsFor(qint64 messageId, const QString &viewerId)
{
    QJsonArray out;
    // In the order each emoji first appeared on the message.
    for (const Row &row : m_store.all(
             "SELECT emoji, COUNT(*), SUM(user_id = ?), MIN(id) FROM reactions WHERE message_id = ? "
             "GROUP BY emoji ORDER BY MIN(id)",
             {viewerId, messageId}))
        out.append(QJsonObject{{QStringLiteral("emoji"), row[0].toString()},
                               {QStringLiteral("count"), row[1].toInt()},
                               {QStringLiteral("mine"), row[2].toInt() > 0}});
    return out;
}

#define MESSAGE_COLUMNS                                                                            \
    "SELECT m.id, m.author_id, u.display_name, u.mega_admin, m.body, m.created_at, m.edited_at, "  \
    "m.reply_to, p.body FROM messages m JOIN users u ON u.id = m.author_id "                      \
    "LEFT JOIN messages p ON p.id = m.reply_to AND p.channel_id = m.channel_id "

void Service::addMessageRoutes()
{
    userRoute("GET", QStringLiteral("/channels/{}/messages"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("text"))
            return r.error(404, "not_found");
        qint64 before = std::numeric_limits<qint64>::max();
        if (req.query.contains(QStringLiteral("before"))) {
            const auto b = valid::messageId(req.query.value(QStringLiteral("before")));
            if (!b)
                return r.error(400, "invalid_input");
            before = *b;
        }
        const QString q = req.query.value(QStringLiteral("q")).trimmed();
        if (q.size() > 80)
            return r.error(400, "invalid_input");
        std::vector<Row> rows;
        m_store.clearFailure();
        if (q.isEmpty()) {
            rows = m_store.all(MESSAGE_COLUMNS "WHERE m.channel_id = ? AND m.id < ? ORDER BY m.id DESC LIMIT ?",
                               {ch->id, before, kPageSize + 1});
        } else if (const auto phrase = valid::ftsPhrase(q)) {
            rows = m_store.all(MESSAGE_COLUMNS
                               "WHERE m.channel_id = ? AND m.id < ? AND m.id IN "
                               "(SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?) "
                               "ORDER BY m.id DESC LIMIT ?",
                               {ch->id, before, *phrase, kPageSize + 1});
        }
        if (!m_store.ok()) {
            m_store.clearFailure();
            return storeFailed(r);
        }
        QJsonValue nextBefore;
        if (rows.size() > size_t(kPageSize)) {
            rows.resize(kPageSize);
            nextBefore = QString::number(rows.back()[0].toLongLong());
        }
        QJsonArray messages;
        for (const Row &row : rows)
            messages.append(messageJson(row, u.id));
        const QVariant lastRead = m_store.scalar(
            "SELECT message_id FROM read_markers WHERE channel_id = ? AND user_id = ?", {ch->id, u.id});
        r.json(200, QJsonObject{{QStringLiteral("messages"), messages},
                                {QStringLiteral("next_before"), nextBefore},
                                {QStringLiteral("last_read"),
                                 lastRead.isValid() ? idOrNull(lastRead) : QJsonValue()}});
    });

    userRoute("POST", QStringLiteral("/channels/{}/messages"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("text"))
            return r.error(404, "not_found");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto text = valid::text(body, "body", true, 1, 2000);
        const QJsonValue replyValue = body.value(QLatin1String("reply_to"));
        std::optional<qint64> replyTo;
        if (!replyValue.isUndefined() && !replyValue.isNull()) {
            replyTo = valid::messageId(replyValue);
            if (!replyTo)
                return r.error(400, "invalid_input");
        }
        const QJsonValue cmValue = body.value(QLatin1String("client_message_id"));
        QVariant clientId(QMetaType::fromType<QString>());
        if (!cmValue.isUndefined() && !cmValue.isNull()) {
            if (!cmValue.isString() || !valid::uuid(cmValue.toString()))
                return r.error(400, "invalid_input");
            clientId = cmValue.toString().toLower();
        }
        if (!text)
            return r.error(400, "invalid_input");
        if (!clientId.isNull()) {
            // The same send repeated: answer with the message already made.
            const auto existing = m_store.one(MESSAGE_COLUMNS "WHERE m.channel_id = ? AND m.author_id = ? "
                                              "AND m.client_message_id = ?",
                                              {ch->id, u.id, clientId});
            if (existing)
                return r.json(200, messageJson(*existing, u.id));
        }
        if (replyTo && !m_store.one("SELECT 1 FROM messages WHERE id = ? AND channel_id = ?", {*replyTo, ch->id}))
            return r.error(404, "not_found");
        const qint64 id = nextMessageId();
        const int n = m_store.exec(
            "INSERT INTO messages(id, channel_id, author_id, body, created_at, reply_to, client_message_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {id, ch->id, u.id, *text, nowMs(),
             replyTo ? QVariant(*replyTo) : QVariant(QMetaType::fromType<qint64>()), clientId});
        if (n != 1)
            return storeFailed(r);
        // Committed (autocommit) before the answer: an acknowledged message survives a crash.
        m_hub.changed(ch->id);
        const auto row = m_store.one(MESSAGE_COLUMNS "WHERE m.id = ?", {id});
        if (!row)
            return storeFailed(r);
        r.json(201, messageJson(*row, u.id));
    });

    userRoute("PATCH", QStringLiteral("/channels/{}/messages/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        const auto id = valid::messageId(req.params[1]);
        if (!ch || !id)
            return r.error(404, "not_found");
        const QVariant author = m_store.scalar("SELECT author_id FROM messages WHERE id = ? AND channel_id = ?",
                                               {*id, ch->id});
        if (!author.isValid())
            return r.error(404, "not_found");
        if (author.toString() != u.id)
            return r.error(403, "forbidden");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto text = valid::text(body, "body", true, 1, 2000);
        if (!text)
            return r.error(400, "invalid_input");
        if (m_store.exec("UPDATE messages SET body = ?, edited_at = ? WHERE id = ?", {*text, nowMs(), *id}) < 0)
            return storeFailed(r);
        m_hub.changed(ch->id);
        r.noContent();
    });

    userRoute("DELETE", QStringLiteral("/channels/{}/messages/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        const auto id = valid::messageId(req.params[1]);
        if (!ch || !id)
            return r.error(404, "not_found");
        const QVariant author = m_store.scalar("SELECT author_id FROM messages WHERE id = ? AND channel_id = ?",
                                               {*id, ch->id});
        if (!author.isValid())
            return r.error(404, "not_found");
        if (author.toString() != u.id && ch->rank < Moderator)
            return r.error(403, "forbidden");
        if (m_store.exec("DELETE FROM messages WHERE id = ?", {*id}) < 0)
            return storeFailed(r);
        m_hub.changed(ch->id);
        r.noContent();
    });

    userRoute("POST", QStringLiteral("/channels/{}/messages/{}/reaction"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        const auto id = valid::messageId(req.params[1]);
        if (!ch || !id || !m_store.one("SELECT 1 FROM messages WHERE id = ? AND channel_id = ?", {*id, ch->id}))
            return r.error(404, "not_found");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto emoji = valid::text(body, "emoji", false, 1, 32);
        const auto enabled = valid::boolean(body, "enabled");
        if (!emoji || !valid::emoji(*emoji) || !enabled)
            return r.error(400, "invalid_input");
        int changed = 0;
        if (*enabled) {
            Store::Tx tx(m_store);
            const bool known = m_store.one("SELECT 1 FROM reactions WHERE message_id = ? AND emoji = ?",
                                           {*id, *emoji}).has_value();
            if (!known && m_store.scalar("SELECT COUNT(DISTINCT emoji) FROM reactions WHERE message_id = ?",
                                         {*id}).toInt() >= m_config.maxReactionKindsPerMessage)
                return r.error(409, "limit_reached");
            changed = m_store.exec("INSERT OR IGNORE INTO reactions(message_id, user_id, emoji) VALUES (?, ?, ?)",
                                   {*id, u.id, *emoji});
            if (!tx.commit())
                return storeFailed(r);
        } else {
            changed = m_store.exec("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?",
                                   {*id, u.id, *emoji});
            if (changed < 0)
                return storeFailed(r);
        }
        if (changed > 0)
            m_hub.changed(ch->id);
        r.noContent();
    });

    userRoute("POST", QStringLiteral("/channels/{}/read"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("text"))
            return r.error(404, "not_found");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto id = valid::messageId(body.value(QLatin1String("message_id")));
        if (!id)
            return r.error(400, "invalid_input");
        // The marker never moves back and never past the channel's newest message.
        const qint64 newest = m_store.scalar("SELECT COALESCE(MAX(id), 0) FROM messages WHERE channel_id = ?",
                                             {ch->id}).toLongLong();
        const qint64 marker = std::min(*id, newest);
        if (marker > 0
            && m_store.exec("INSERT INTO read_markers(channel_id, user_id, message_id) VALUES (?, ?, ?) "
                            "ON CONFLICT(channel_id, user_id) DO UPDATE SET message_id = "
                            "MAX(message_id, excluded.message_id)",
                            {ch->id, u.id, marker}) < 0)
            return storeFailed(r);
        r.noContent();
    });
}

} // namespace lumetra::service
