// Channels and categories of a community.
#include "crypto.h"
#include "service.h"
#include "validation.h"

namespace lumetra::service {

// Fills name and description from the body; false makes channelFields reject the request.
bool nameAndDescription(const QJsonObject &body, QString *name, QString *description);

namespace {
// Validated input shared by the create and update routes.
struct ChannelFields
{
    QString name, description, kind;
    QVariant parentId; // null or a category id
    qint64 position = 0;
};
} // namespace

// Returns false at the first invalid field, leaving later members of f unset; callers then answer
// invalid_input.
static bool channelFields(const QJsonObject &body, ChannelFields *f)
{
    if (!nameAndDescription(body, &f->name, &f->description))
        return false;
    const auto kind = valid::text(body, "kind", false, 1, 16);
    if (!kind || (*kind != QLatin1String("text") && *kind != QLatin1String("voice")
                  && *kind != QLatin1String("category")))
        return false;
    f->kind = *kind;
    // position runs from 0 to 2147483647 and is kept in a qint64.
    const auto position = valid::integer(body, "position", 0, 2147483647);
    if (!position)
        return false;
    f->position = *position;
    const QJsonValue parent = body.value(QLatin1String("parent_id"));
    if (parent.isUndefined() || parent.isNull()) {
        // A null QVariant of string type stays isNull() and is bound as the null parent.
        f->parentId = QVariant(QMetaType::fromType<QString>());
    } else if (parent.isString() && !parent.toString().isEmpty() && parent.toString().size() <= 64
               && f->kind != QLatin1String("category")) {
        f->parentId = parent.toString();
    } else {
        return false; // a category is always top-level
    }
    return true;
}

void Service::addChannelRoutes()
{
    userRoute("GET", QStringLiteral("/communities/{}/channels"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        // Any member rank may list; when callerRank returns empty it has already answered.
        if (!callerRank(id, u, r))
            return;
        QJsonArray out;
        // Unread: a text channel holds a message by someone else newer than the
        // user's read marker.
        for (const Row &row : m_store.all(
                 "SELECT c.id, c.name, c.description, c.kind, c.parent_id, c.position, "
                 "CASE WHEN c.kind = 'text' AND EXISTS (SELECT 1 FROM messages m WHERE m.channel_id = c.id "
                 "AND m.id > COALESCE((SELECT message_id FROM read_markers rm WHERE rm.channel_id = c.id "
                 "AND rm.user_id = ?), 0) AND m.author_id <> ?) THEN 1 ELSE 0 END "
                 "FROM channels c WHERE c.community_id = ? ORDER BY c.position, c.seq",
                 {u.id, u.id, id})) {
            // Marker at message 40 and a newer message 42 by someone else gives unread true. With
            // no marker, COALESCE uses 0, so any message by another user counts. Categories and
            // voice channels are never unread. Equal positions keep creation order through seq.
            out.append(QJsonObject{{QStringLiteral("id"), row[0].toString()},
                                   {QStringLiteral("name"), row[1].toString()},
                                   {QStringLiteral("description"), row[2].toString()},
                                   {QStringLiteral("kind"), row[3].toString()},
                                   {QStringLiteral("parent_id"),
                                    row[4].isNull() ? QJsonValue() : QJsonValue(row[4].toString())},
                                   {QStringLiteral("position"), row[5].toLongLong()},
                                   {QStringLiteral("unread"), row[6].toInt() != 0}});
        }
        r.json(200, out);
    });

    // A null parent always passes. Otherwise the parent must be a category in the same community,
    // so no channel can sit under a non-category or under another community's category.
    auto parentIsCategory = [this](const QString &community, const QVariant &parent) {
        if (parent.isNull())
            return true;
        return m_store.one("SELECT 1 FROM channels WHERE id = ? AND community_id = ? AND kind = 'category'",
                           {parent, community})
            .has_value();
    };

    userRoute("POST", QStringLiteral("/communities/{}/channels"),
              [this, parentIsCategory](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        // Creating requires at least Administrator rank.
        if (!callerRank(id, u, r, Administrator))
            return;
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        ChannelFields f;
        if (!channelFields(body, &f) || !parentIsCategory(id, f.parentId))
            return r.error(400, "invalid_input");
        Store::Tx tx(m_store);
        // Counting inside the transaction keeps the check and the insert together. Categories
        // count toward the limit too.
        if (m_store.scalar("SELECT COUNT(*) FROM channels WHERE community_id = ?", {id}).toInt()
            >= m_config.maxChannelsPerCommunity)
            return r.error(409, "limit_reached");
        const QString channelId = crypto::randomId();
        // seq is one more than the highest seq across all communities, which gives a creation
        // order used to break position ties.
        m_store.exec("INSERT INTO channels(id, seq, community_id, name, description, kind, parent_id, "
                     "position, created_at) VALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM channels), "
                     "?, ?, ?, ?, ?, ?, ?)",
                     {channelId, id, f.name, f.description, f.kind, f.parentId, f.position, nowMs()});
        if (!tx.commit())
            return storeFailed(r);
        // The reply echoes the validated input; unread is false because a new channel holds no
        // messages.
        r.json(201, QJsonObject{{QStringLiteral("id"), channelId},
                                {QStringLiteral("name"), f.name},
                                {QStringLiteral("description"), f.description},
                                {QStringLiteral("kind"), f.kind},
                                {QStringLiteral("parent_id"),
                                 f.parentId.isNull() ? QJsonValue() : QJsonValue(f.parentId.toString())},
                                {QStringLiteral("position"), f.position},
                                {QStringLiteral("unread"), false}});
    });

    userRoute("PATCH", QStringLiteral("/communities/{}/channels/{}"),
              [this, parentIsCategory](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const QString channelId = req.params[1];
        // Order of checks: membership first, then existence, then rank. A member below
        // Administrator therefore gets 403 for an existing channel and 404 for a missing one.
        const auto rank = callerRank(id, u, r);
        if (!rank)
            return;
        const QVariant kind = m_store.scalar("SELECT kind FROM channels WHERE id = ? AND community_id = ?",
                                             {channelId, id});
        if (!kind.isValid())
            return r.error(404, "not_found");
        if (*rank < Administrator)
            return r.error(403, "forbidden");
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        ChannelFields f;
        // The kind never changes after creation; a channel cannot hold itself.
        if (!channelFields(body, &f) || f.kind != kind.toString() || f.parentId == QVariant(channelId)
            || !parentIsCategory(id, f.parentId))
            return r.error(400, "invalid_input");
        // The WHERE clause filters only by id because the channel's community was checked above;
        // kind is never written.
        if (m_store.exec("UPDATE channels SET name = ?, description = ?, parent_id = ?, position = ? "
                         "WHERE id = ?",
                         {f.name, f.description, f.parentId, f.position, channelId}) < 0)
            return storeFailed(r);
        r.noContent();
    });

    userRoute("DELETE", QStringLiteral("/communities/{}/channels/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const QString channelId = req.params[1];
        const auto rank = callerRank(id, u, r);
        if (!rank)
            return;
        if (!m_store.one("SELECT 1 FROM channels WHERE id = ? AND community_id = ?", {channelId, id}))
            return r.error(404, "not_found");
        if (*rank < Administrator)
            return r.error(403, "forbidden");
        // Channels inside a deleted category move to the top level (ON DELETE SET NULL).
        if (m_store.exec("DELETE FROM channels WHERE id = ?", {channelId}) < 0)
            return storeFailed(r);
        // Runs only after the row was deleted successfully.
        m_hub.dropChannel(channelId);
        r.noContent();
    });
}

} // namespace lumetra::service
