// Communities: list, create, settings, delete, leave.
#include "crypto.h"
#include "service.h"
#include "validation.h"

namespace lumetra::service {

// Name and description of a community or channel; description may be left out.
bool nameAndDescription(const QJsonObject &body, QString *name, QString *description)
{
    // Name is required at 1 to 80 characters; description is checked at 0 to 400 only when present
    // and not null, so an absent or null description yields an empty string. The outputs are
    // written only after both checks pass, so on false the caller's strings are left untouched.
    const auto n = valid::text(body, "name", true, 1, 80);
    std::optional<QString> d = QStringLiteral(""); // never a null string: that would be stored as NULL
    const QJsonValue dv = body.value(QLatin1String("description"));
    if (!dv.isUndefined() && !dv.isNull())
        d = valid::text(body, "description", true, 0, 400);
    if (!n || !d)
        return false;
    *name = *n;
    *description = *d;
    return true;
}

void Service::addCommunityRoutes()
{
    // Lists the caller's communities in order of their membership seq, which is the order they
    // were joined or created, with each stored rank turned into a role name.
    userRoute("GET", QStringLiteral("/communities"), [this](HttpRequest &, const Responder &r, const AuthUser &u) {
        QJsonArray out;
        for (const Row &row : m_store.all(
                 "SELECT c.id, c.name, c.description, m.rank FROM members m "
                 "JOIN communities c ON c.id = m.community_id WHERE m.user_id = ? ORDER BY m.seq",
                 {u.id}))
            out.append(QJsonObject{{QStringLiteral("id"), row[0].toString()},
                                   {QStringLiteral("name"), row[1].toString()},
                                   {QStringLiteral("description"), row[2].toString()},
                                   {QStringLiteral("role"), roleName(row[3].toInt())}});
        r.json(200, out);
    });

    userRoute("POST", QStringLiteral("/communities"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        QString name, description;
        if (!nameAndDescription(body, &name, &description))
            return r.error(400, "invalid_input");
        // The limit counts and both inserts share one transaction; returning limit_reached before
        // commit leaves nothing written.
        Store::Tx tx(m_store);
        // Rank 3 is the rank this route writes for a creator and reports as Owner, so owned counts
        // the communities where the caller holds that rank.
        const int owned = m_store.scalar("SELECT COUNT(*) FROM members WHERE user_id = ? AND rank = 3", {u.id}).toInt();
        const int joined = m_store.scalar("SELECT COUNT(*) FROM members WHERE user_id = ?", {u.id}).toInt();
        if (owned >= m_config.maxOwnedCommunities || joined >= m_config.maxMemberships)
            return r.error(409, "limit_reached");
        const QString id = crypto::randomId();
        const qint64 now = nowMs();
        m_store.exec("INSERT INTO communities(id, name, description, created_at) VALUES (?, ?, ?, ?)",
                     {id, name, description, now});
        // seq is one past the largest seq across all membership rows, so it grows over the whole
        // table; e.g. with no rows at all the first member gets 1.
        m_store.exec("INSERT INTO members(community_id, user_id, rank, joined_at, seq) VALUES "
                     "(?, ?, 3, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM members))",
                     {id, u.id, now});
        if (!tx.commit())
            return storeFailed(r);
        r.json(201, QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("description"), description},
                                {QStringLiteral("role"), roleName(Owner)}});
    });

    userRoute("PATCH", QStringLiteral("/communities/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        if (!callerRank(id, u, r, Administrator))
            return;
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        QString name, description;
        // Both fields are replaced: a body that leaves description out clears it to an empty
        // string rather than keeping the old text.
        if (!nameAndDescription(body, &name, &description))
            return r.error(400, "invalid_input");
        if (m_store.exec("UPDATE communities SET name = ?, description = ? WHERE id = ?",
                         {name, description, id}) < 0)
            return storeFailed(r);
        r.noContent();
    });

    userRoute("DELETE", QStringLiteral("/communities/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        if (!callerRank(id, u, r, Owner))
            return;
        if (m_store.exec("DELETE FROM communities WHERE id = ?", {id}) < 0)
            return storeFailed(r);
        // Live connections for the community are dropped only after the store delete succeeded.
        m_hub.dropCommunity(id);
        r.noContent();
    });

    userRoute("POST", QStringLiteral("/communities/{}/leave"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const auto rank = callerRank(id, u, r);
        if (!rank)
            return;
        // An owner cannot leave; ownership must first move to another member through the /owner
        // route, which turns the old owner into an administrator.
        if (*rank == Owner)
            return r.error(409, "owner_must_transfer");
        if (m_store.exec("DELETE FROM members WHERE community_id = ? AND user_id = ?", {id, u.id}) < 0)
            return storeFailed(r);
        m_hub.dropUser(id, u.id);
        r.noContent();
    });
}

} // namespace lumetra::service
