// Messages of text channels: pages, search, send (idempotent), edit, delete,
// reactions, read markers.
#include "service.h"
#include "validation.h"

#include <QHash>

#include <cstdio>

namespace lumetra::service {

// Page queries ask for one row more than this to learn whether an older page exists.
static constexpr int kPageSize = 50;

// Null stays JSON null; other ids become decimal strings, e.g. 12345 becomes "12345".
static QJsonValue idOrNull(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue(QString::number(v.toLongLong()));
}

QJsonObject Service::messageJson(const Row &row, const QString &viewerId)
{
    // Runs one reactions query for this single message; page listings use a batched query instead.
    return messageJson(row, reactionsFor(row[0].toLongLong(), viewerId));
}

// Ids and timestamps come out as strings, and edited_at, reply_to and reply_body stay null when
// their column is null.
QJsonObject Service::messageJson(const Row &row, const QJsonArray &reactions)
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
                       {QStringLiteral("reactions"), reactions}};
}

// Writes a JSON string literal byte by byte over the UTF-8 form. Bytes from 0x80 up are copied
// unchanged, so multi-byte characters pass through intact.
static void appendJsonString(QByteArray &out, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Builds the same object as messageJson without QJsonObject; reactions is an already rendered,
// comma-separated list placed inside the brackets. Field order and null handling must be kept in
// step with messageJson.
static void appendMessageJson(QByteArray &out, const Row &row, const QByteArray &reactions)
{
    // Same fields and columns as Service::messageJson.
    out += "{\"id\":\"" + QByteArray::number(row[0].toLongLong()) + "\",\"author_id\":";
    appendJsonString(out, row[1].toString());
    out += ",\"author_name\":";
    appendJsonString(out, row[2].toString());
    out += row[3].toInt() != 0 ? ",\"mega_admin\":true,\"body\":" : ",\"mega_admin\":false,\"body\":";
    appendJsonString(out, row[4].toString());
    out += ",\"created_at\":\"" + isoTime(row[5].toLongLong()).toLatin1() + "\",\"edited_at\":";
    out += row[6].isNull() ? QByteArray("null") : '"' + isoTime(row[6].toLongLong()).toLatin1() + '"';
    out += ",\"reply_to\":";
    out += row[7].isNull() ? QByteArray("null") : '"' + QByteArray::number(row[7].toLongLong()) + '"';
    out += ",\"reply_body\":";
    if (row[8].isNull())
        out += "null";
    else
        appendJsonString(out, row[8].toString());
    out += ",\"reactions\":[" + reactions + "]}";
}

QJsonArray Service::reactionsFor(qint64 messageId, const QString &viewerId)
{
    // count covers every row for an emoji while SUM(user_id = ?) counts only the viewer's rows, so
    // mine is true when the viewer used that emoji.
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

// Shared select for message rows in the column order messageJson expects. The parent joins only
// when it is in the same channel, so reply_body is null if the parent was deleted or lies
// elsewhere. The trailing space lets a WHERE clause follow directly.
#define MESSAGE_COLUMNS                                                                            \
    "SELECT m.id, m.author_id, u.display_name, u.mega_admin, m.body, m.created_at, m.edited_at, "  \
    "m.reply_to, p.body FROM messages m JOIN users u ON u.id = m.author_id "                      \
    "LEFT JOIN messages p ON p.id = m.reply_to AND p.channel_id = m.channel_id "

// The first send queued in an event-loop turn schedules flushSends through a queued call; later
// sends join the same batch until it runs, and the flag keeps the call scheduled only once.
void Service::queueSend(PendingSend send)
{
    m_sendBatch.push_back(std::move(send));
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &Service::flushSends, Qt::QueuedConnection);
    }
}

void Service::flushSends()
{
    // The flag is cleared and the batch taken before any work, so sends queued from here on start
    // a new batch.
    m_flushScheduled = false;
    const std::vector<PendingSend> batch = std::exchange(m_sendBatch, {});
    struct Answer { int status; QJsonObject json; };
    // Each answer starts as 500 and is overwritten only on a known outcome.
    std::vector<Answer> answers(batch.size(), Answer{500, {}});
    // All messages of one batch share this timestamp and one transaction.
    const qint64 now = nowMs();
    qint64 firstId = 0, lastId = 0;
    Store::Tx tx(m_store);
    for (size_t i = 0; i < batch.size(); ++i) {
        const PendingSend &p = batch[i];
        QVariant replyBody;
        if (p.replyTo) {
            const auto answered = m_store.one("SELECT body FROM messages WHERE id = ? AND channel_id = ?",
                                              {*p.replyTo, p.channelId});
            // A reply to a message that is not in this channel answers 404 without inserting.
            if (!answered) {
                answers[i] = {404, {}};
                continue;
            }
            replyBody = answered->at(0);
        }
        const qint64 id = nextMessageId();
        // A repeated client_message_id hits the unique index and inserts nothing.
        const int inserted = m_store.exec(
            "INSERT OR IGNORE INTO messages(id, channel_id, author_id, body, created_at, reply_to, "
            "client_message_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {id, p.channelId, p.userId, p.body, now,
             p.replyTo ? QVariant(*p.replyTo) : QVariant(QMetaType::fromType<qint64>()), p.clientId});
        // clearFailure lets the rest of the batch continue in the same transaction. If the channel
        // still exists, this send keeps its 500.
        if (inserted < 0) {
            m_store.clearFailure(); // this one fails alone
            if (!m_store.one("SELECT 1 FROM channels WHERE id = ?", {p.channelId}))
                answers[i] = {404, {}}; // deleted meanwhile
            continue;
        }
        if (inserted == 0) {
            // The same send repeated: answer with the message already made.
            const auto existing = m_store.one(MESSAGE_COLUMNS "WHERE m.channel_id = ? AND m.author_id = ? "
                                              "AND m.client_message_id = ?",
                                              {p.channelId, p.userId, p.clientId});
            // If the repeated message cannot be read back, the answer stays 500.
            if (existing)
                answers[i] = {200, messageJson(*existing, p.userId)};
            continue;
        }
        // firstId and lastId bound the ids inserted in this batch for the search index step below.
        if (firstId == 0)
            firstId = id;
        lastId = id;
        // The 201 answer is built from the request data and the reply lookup, so the new row is
        // not read back.
        answers[i] = {201, QJsonObject{{QStringLiteral("id"), QString::number(id)},
                                       {QStringLiteral("author_id"), p.userId},
                                       {QStringLiteral("author_name"), p.authorName},
                                       {QStringLiteral("mega_admin"), p.megaAdmin},
                                       {QStringLiteral("body"), p.body},
                                       {QStringLiteral("created_at"), isoTime(now)},
                                       {QStringLiteral("edited_at"), QJsonValue()},
                                       {QStringLiteral("reply_to"),
                                        p.replyTo ? QJsonValue(QString::number(*p.replyTo)) : QJsonValue()},
                                       {QStringLiteral("reply_body"),
                                        replyBody.isNull() ? QJsonValue() : QJsonValue(replyBody.toString())},
                                       {QStringLiteral("reactions"), QJsonArray()}}};
    }
    // The search index learns the group's messages in one statement.
    if (firstId != 0)
        m_store.exec("INSERT INTO messages_fts(rowid, body) SELECT id, body FROM messages WHERE id BETWEEN ? AND ?",
                     {firstId, lastId});
    // Nothing is acknowledged before it is committed.
    const bool committed = tx.commit();
    // If the commit failed, every request gets 500, including those marked 404 or 200. Channel
    // listeners are notified only for new messages, and only after a successful commit.
    for (size_t i = 0; i < batch.size(); ++i) {
        const Answer &a = answers[i];
        if (!committed || a.status == 500)
            batch[i].r.error(500, "internal_error");
        else if (a.status == 404)
            batch[i].r.error(404, "not_found");
        else
            batch[i].r.json(a.status, a.json);
        if (committed && a.status == 201)
            m_hub.changed(batch[i].channelId);
    }
}

void Service::addMessageRoutes()
{
    userRoute("GET", QStringLiteral("/channels/{}/messages"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        // Channels the caller cannot see and non-text channels both answer 404.
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("text"))
            return r.error(404, "not_found");
        // Without before, the page starts at the newest message.
        qint64 before = std::numeric_limits<qint64>::max();
        if (req.query.contains(QStringLiteral("before"))) {
            const auto b = valid::messageId(req.query.value(QStringLiteral("before")));
            if (!b)
                return r.error(400, "invalid_input");
            before = *b;
        }
        // Search text is trimmed, and more than 80 characters is rejected.
        const QString q = req.query.value(QStringLiteral("q")).trimmed();
        if (q.size() > 80)
            return r.error(400, "invalid_input");
        std::vector<Row> rows;
        // The failure flag is cleared so ok() below reflects only these queries.
        m_store.clearFailure();
        // With search text, rows are limited to ids found by the full-text index; if ftsPhrase
        // yields nothing, no query runs and the answer is an empty page, not an error.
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
        // Example: 51 rows come back, the 51st is dropped and next_before is the id of the 50th,
        // the oldest kept, so a request with that before returns strictly older messages.
        if (rows.size() > size_t(kPageSize)) {
            rows.resize(kPageSize);
            nextBefore = QString::number(rows.back()[0].toLongLong());
        }
        // Pages are the busiest answer, so their JSON is written directly.
        QByteArray out;
        // The reserve is only a size estimate of about 400 bytes per message.
        out.reserve(int(rows.size()) * 400 + 100);
        out += "{\"messages\":[";
        if (!rows.empty()) {
            // The reactions of the whole page in one query, in first-use order.
            QHash<qint64, QByteArray> reactions;
            // Rows are newest first, so rows.back() and rows.front() give the lowest and highest
            // ids on the page. Ordering by MIN(r.id) appends each message's emojis in first-use
            // order as its list is built.
            for (const Row &x : m_store.all(
                     "SELECT r.message_id, r.emoji, COUNT(*), SUM(r.user_id = ?), MIN(r.id) FROM reactions r "
                     "WHERE r.message_id BETWEEN ? AND ? GROUP BY r.message_id, r.emoji ORDER BY MIN(r.id)",
                     {u.id, rows.back()[0], rows.front()[0]})) {
                QByteArray &list = reactions[x[0].toLongLong()];
                if (!list.isEmpty())
                    list += ',';
                list += "{\"emoji\":";
                appendJsonString(list, x[1].toString());
                list += ",\"count\":" + QByteArray::number(x[2].toInt()) + ",\"mine\":"
                    + (x[3].toInt() > 0 ? "true" : "false") + '}';
            }
            bool first = true;
            for (const Row &row : rows) {
                if (!first)
                    out += ',';
                first = false;
                appendMessageJson(out, row, reactions.value(row[0].toLongLong()));
            }
        }
        out += "],\"next_before\":";
        out += !nextBefore.isNull()
            ? '"' + nextBefore.toString().toLatin1() + '"'
            : QByteArray("null");
        // No marker row gives an invalid QVariant; both that and a stored null are written as
        // null.
        const QVariant lastRead = m_store.scalar(
            "SELECT message_id FROM read_markers WHERE channel_id = ? AND user_id = ?", {ch->id, u.id});
        out += ",\"last_read\":";
        out += lastRead.isValid() && !lastRead.isNull() ? '"' + QByteArray::number(lastRead.toLongLong()) + '"'
                                                        : QByteArray("null");
        out += '}';
        // The prebuilt bytes are sent as they are, with a JSON content type.
        r.raw(200, "application/json", out);
    });

    userRoute("POST", QStringLiteral("/channels/{}/messages"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("text"))
            return r.error(404, "not_found");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        // The body is validated here, but its failure is reported only after the reply and client
        // id checks.
        const auto text = valid::text(body, "body", true, 1, 2000);
        const QJsonValue replyValue = body.value(QLatin1String("reply_to"));
        std::optional<qint64> replyTo;
        if (!replyValue.isUndefined() && !replyValue.isNull()) {
            replyTo = valid::messageId(replyValue);
            if (!replyTo)
                return r.error(400, "invalid_input");
        }
        const QJsonValue cmValue = body.value(QLatin1String("client_message_id"));
        // Starts as a null value of string type, which is what the insert receives when no client
        // id is given.
        QVariant clientId(QMetaType::fromType<QString>());
        if (!cmValue.isUndefined() && !cmValue.isNull()) {
            if (!cmValue.isString() || !valid::uuid(cmValue.toString()))
                return r.error(400, "invalid_input");
            // Lowercasing makes the same UUID sent in upper and lower case count as one repeated
            // send.
            clientId = cmValue.toString().toLower();
        }
        if (!text)
            return r.error(400, "invalid_input");
        // The responder goes into the batch, and flushSends answers the request later.
        queueSend({r, u.id, u.displayName, ch->id, *text, u.megaAdmin, replyTo, clientId});
    });

    userRoute("PATCH", QStringLiteral("/channels/{}/messages/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto message = visibleMessage(req.params[0], req.params[1], u.id);
        if (!message)
            return r.error(404, "not_found");
        // Only the author may edit; channel rank does not help here.
        if (message->authorId != u.id)
            return r.error(403, "forbidden");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto text = valid::text(body, "body", true, 1, 2000);
        if (!text)
            return r.error(400, "invalid_input");
        // edited_at becomes the edit time, which messageJson then reports.
        if (m_store.exec("UPDATE messages SET body = ?, edited_at = ? WHERE id = ?", {*text, nowMs(), message->id}) < 0)
            return storeFailed(r);
        m_hub.changed(message->channel.id);
        r.noContent();
    });

    userRoute("DELETE", QStringLiteral("/channels/{}/messages/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto message = visibleMessage(req.params[0], req.params[1], u.id);
        if (!message)
            return r.error(404, "not_found");
        // Deleting needs authorship or a channel rank of Moderator or above.
        if (message->authorId != u.id && message->channel.rank < Moderator)
            return r.error(403, "forbidden");
        if (m_store.exec("DELETE FROM messages WHERE id = ?", {message->id}) < 0)
            return storeFailed(r);
        m_hub.changed(message->channel.id);
        r.noContent();
    });

    userRoute("POST", QStringLiteral("/channels/{}/messages/{}/reaction"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto message = visibleMessage(req.params[0], req.params[1], u.id);
        if (!message)
            return r.error(404, "not_found");
        const qint64 id = message->id;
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
            // Whether the emoji is already on the message decides if it would be a new kind; e.g.
            // with a limit of 20 and 20 kinds present, an existing emoji can still be added but a
            // new one gets 409.
            const bool known = m_store.one("SELECT 1 FROM reactions WHERE message_id = ? AND emoji = ?",
                                           {id, *emoji}).has_value();
            if (!known && m_store.scalar("SELECT COUNT(DISTINCT emoji) FROM reactions WHERE message_id = ?",
                                         {id}).toInt() >= m_config.maxReactionKindsPerMessage)
                return r.error(409, "limit_reached");
            // INSERT OR IGNORE changes 0 rows for a repeated reaction, so no change is announced.
            changed = m_store.exec("INSERT OR IGNORE INTO reactions(message_id, user_id, emoji) VALUES (?, ?, ?)",
                                   {id, u.id, *emoji});
            if (!tx.commit())
                return storeFailed(r);
        } else {
            // Removing a reaction that is not there changes 0 rows and still answers 204.
            changed = m_store.exec("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?",
                                   {id, u.id, *emoji});
            if (changed < 0)
                return storeFailed(r);
        }
        if (changed > 0)
            m_hub.changed(message->channel.id);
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
        // Example: message_id 900 with newest 750 stores 750; an empty channel gives 0, which
        // stores nothing and still answers 204.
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
