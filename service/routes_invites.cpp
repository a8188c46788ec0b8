// Invites: create (moderator and up), join by code.
#include "crypto.h"
#include "service.h"
#include "validation.h"

namespace lumetra::service {

void Service::addInviteRoutes()
{
    userRoute("POST", QStringLiteral("/communities/{}/invites"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        if (!callerRank(id, u, r, Moderator))
            return;
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        // Each value must first lie in range and then be one of the listed choices; e.g. max_uses
        // 50 passes the range but is not listed, so the request gets 400.
        const auto uses = valid::integer(body, "max_uses", 1, 1000);
        const auto hours = valid::integer(body, "expires_in_hours", 1, 168);
        static const QList<qint64> allowedUses{1, 5, 10, 25, 100, 1000};
        static const QList<qint64> allowedHours{1, 6, 12, 24, 72, 168};
        if (!uses || !hours || !allowedUses.contains(*uses) || !allowedHours.contains(*hours))
            return r.error(400, "invalid_input");
        const qint64 now = nowMs();
        Store::Tx tx(m_store);
        // Only invites that are unexpired and not used up count toward the limit, and the count
        // and the insert sit in one transaction.
        if (m_store.scalar("SELECT COUNT(*) FROM invites WHERE community_id = ? AND expires_at > ? "
                           "AND uses < max_uses",
                           {id, now}).toInt()
            >= m_config.maxActiveInvitesPerCommunity)
            return r.error(409, "limit_reached");
        // Only the hash of the code is stored, so the plain code appears only in this response.
        const QString code = crypto::randomHex32();
        // Hours become milliseconds: 24 hours gives now plus 86,400,000.
        const qint64 expires = now + *hours * 3600 * 1000;
        m_store.exec("INSERT INTO invites(hash, community_id, created_by, max_uses, expires_at, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     {secretHash(code), id, u.id, *uses, expires, now});
        if (!tx.commit())
            return storeFailed(r);
        r.json(201, QJsonObject{{QStringLiteral("code"), code},
                                {QStringLiteral("max_uses"), *uses},
                                {QStringLiteral("expires_at"), isoTime(expires)}});
    });

    userRoute("POST", QStringLiteral("/invites/join"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto code = valid::text(body, "code", true, 0, 64);
        if (!code)
            return r.error(400, "invalid_input");
        const qint64 now = nowMs();
        const QByteArray hash = secretHash(*code);
        // The second column is the SQL truth value of unexpired with uses remaining, read below as
        // 0 or 1.
        const auto invite = m_store.one("SELECT community_id, expires_at > ? AND uses < max_uses FROM invites "
                                        "WHERE hash = ?",
                                        {now, hash});
        // An empty code passes validation but is answered the same as an unknown one.
        if (code->isEmpty() || !invite)
            return r.error(404, "not_found");
        const QString community = invite->at(0).toString();
        const QJsonObject answer{{QStringLiteral("id"), community}};
        // Membership is checked before expiry, so a member who reuses a dead invite still gets 200
        // with the community id.
        if (rankIn(community, u.id))
            return r.json(200, answer); // already a member: nothing used up
        if (invite->at(1).toInt() == 0)
            return r.error(404, "not_found"); // expired or used up
        if (m_store.one("SELECT 1 FROM bans WHERE community_id = ? AND user_id = ?", {community, u.id}))
            return r.error(403, "forbidden");
        Store::Tx tx(m_store);
        if (m_store.scalar("SELECT COUNT(*) FROM members WHERE community_id = ?", {community}).toInt()
                >= m_config.maxMembersPerCommunity
            || m_store.scalar("SELECT COUNT(*) FROM members WHERE user_id = ?", {u.id}).toInt()
                >= m_config.maxMemberships)
            return r.error(409, "limit_reached");
        // The statement repeats the uses check itself, so if the last use was taken since the
        // lookup no row changes and the join gets 404 before anything is committed.
        if (m_store.exec("UPDATE invites SET uses = uses + 1 WHERE hash = ? AND uses < max_uses", {hash}) != 1)
            return r.error(404, "not_found");
        // A joiner gets rank 0 and the next seq across all memberships.
        m_store.exec("INSERT INTO members(community_id, user_id, rank, joined_at, seq) VALUES "
                     "(?, ?, 0, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM members))",
                     {community, u.id, now});
        if (!tx.commit())
            return storeFailed(r);
        r.json(200, answer);
    });
}

} // namespace lumetra::service
