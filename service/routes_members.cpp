// Members and moderation: roles, removal, bans, ownership transfer.
#include "service.h"
#include "validation.h"

namespace lumetra::service {

void Service::addMemberRoutes()
{
    // Any member may list members, since callerRank gets no minimum rank here. Rows come highest
    // rank first, then by seq.
    userRoute("GET", QStringLiteral("/communities/{}/members"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        if (!callerRank(id, u, r))
            return;
        QJsonArray out;
        for (const Row &row : m_store.all(
                 "SELECT u.id, u.display_name, u.username, m.rank, u.mega_admin FROM members m "
                 "JOIN users u ON u.id = m.user_id WHERE m.community_id = ? ORDER BY m.rank DESC, m.seq",
                 {id}))
            out.append(QJsonObject{{QStringLiteral("id"), row[0].toString()},
                                   {QStringLiteral("display_name"), row[1].toString()},
                                   {QStringLiteral("username"), row[2].toString()},
                                   {QStringLiteral("role"), roleName(row[3].toInt())},
                                   {QStringLiteral("mega_admin"), row[4].toInt() != 0}});
        r.json(200, out);
    });

    userRoute("PATCH", QStringLiteral("/communities/{}/members/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const QString target = req.params[1];
        // callerAbove is given the target and a minimum of Administrator; its result carries the
        // caller's rank, used for the check below.
        const auto ranks = callerAbove(id, u, target, r, Administrator);
        if (!ranks)
            return;
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto roleText = valid::text(body, "role", false, 1, 32);
        const auto newRank = roleText ? roleRank(*roleText) : std::nullopt;
        if (!newRank)
            return r.error(400, "invalid_input");
        // The new rank must be strictly below the caller's; e.g. an administrator at rank 2 may
        // only set ranks under 2, so owner rank can never be granted through this route.
        if (*newRank >= ranks->caller)
            return r.error(403, "forbidden"); // only roles below one's own
        if (m_store.exec("UPDATE members SET rank = ? WHERE community_id = ? AND user_id = ?",
                         {*newRank, id, target}) < 0)
            return storeFailed(r);
        r.noContent();
    });

    userRoute("DELETE", QStringLiteral("/communities/{}/members/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const QString target = req.params[1];
        // Removal needs Moderator and goes through callerAbove with the target, like the role
        // change.
        if (!callerAbove(id, u, target, r, Moderator))
            return;
        if (m_store.exec("DELETE FROM members WHERE community_id = ? AND user_id = ?", {id, target}) < 0)
            return storeFailed(r);
        // Live connections are dropped after the membership row is gone.
        m_hub.dropUser(id, target);
        r.noContent();
    });

    userRoute("POST", QStringLiteral("/communities/{}/owner/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const QString target = req.params[1];
        if (!callerRank(id, u, r, Owner))
            return;
        // Transferring to oneself is answered as invalid input.
        if (target == u.id)
            return r.error(400, "invalid_input");
        // The target must already be a member, at any rank.
        if (!rankIn(id, target))
            return r.error(404, "not_found");
        // The former owner stays on as an administrator.
        Store::Tx tx(m_store);
        // Both updates run in one transaction and only the commit result is checked; e.g. owner A
        // and member B end with A at rank 2 and B at rank 3.
        m_store.exec("UPDATE members SET rank = 2 WHERE community_id = ? AND user_id = ?", {id, u.id});
        m_store.exec("UPDATE members SET rank = 3 WHERE community_id = ? AND user_id = ?", {id, target});
        if (!tx.commit())
            return storeFailed(r);
        r.noContent();
    });

    userRoute("GET", QStringLiteral("/communities/{}/bans"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        if (!callerRank(id, u, r, Administrator))
            return;
        QJsonArray out;
        // Bans are listed in the order they were made, ties broken by username.
        for (const Row &row : m_store.all(
                 "SELECT u.id, u.display_name FROM bans b JOIN users u ON u.id = b.user_id "
                 "WHERE b.community_id = ? ORDER BY b.created_at, u.username",
                 {id}))
            out.append(QJsonObject{{QStringLiteral("id"), row[0].toString()},
                                   {QStringLiteral("display_name"), row[1].toString()}});
        r.json(200, out);
    });

    // Bans a user by id; a member is removed at once. The caller has rank 2 or more.
    auto ban = [this](const QString &community, int rank, const AuthUser &u, const QString &target,
                      const Responder &r) {
        // Self-ban is refused, and so is a target at equal or higher rank, so an administrator
        // cannot ban another administrator or the owner. A user who is not a member has no rank
        // and can still be banned before joining.
        if (target == u.id)
            return r.error(403, "forbidden");
        const auto targetRank = rankIn(community, target);
        if (targetRank && *targetRank >= rank)
            return r.error(403, "forbidden");
        Store::Tx tx(m_store);
        // INSERT OR IGNORE makes a repeated ban keep the first created_at; the membership row is
        // then removed in the same transaction, and connections are dropped only after commit.
        m_store.exec("INSERT OR IGNORE INTO bans(community_id, user_id, created_at) VALUES (?, ?, ?)",
                     {community, target, nowMs()});
        m_store.exec("DELETE FROM members WHERE community_id = ? AND user_id = ?", {community, target});
        if (!tx.commit())
            return storeFailed(r);
        m_hub.dropUser(community, target);
        r.noContent();
    };

    userRoute("POST", QStringLiteral("/communities/{}/bans/{}"), [this, ban](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const auto rank = callerRank(id, u, r, Administrator);
        if (!rank)
            return;
        // The id must name an existing user, member or not.
        if (!m_store.one("SELECT 1 FROM users WHERE id = ?", {req.params[1]}))
            return r.error(404, "not_found");
        ban(id, *rank, u, req.params[1], r);
    });

    userRoute("POST", QStringLiteral("/communities/{}/bans"), [this, ban](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        const auto rank = callerRank(id, u, r, Administrator);
        if (!rank)
            return;
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto login = valid::text(body, "username", true, 1, 24);
        if (!login)
            return r.error(400, "invalid_input");
        // An unknown username leaves the QVariant invalid, which is answered 404.
        const QVariant target = m_store.scalar("SELECT id FROM users WHERE username = ?", {*login});
        if (!target.isValid())
            return r.error(404, "not_found");
        ban(id, *rank, u, target.toString(), r);
    });

    userRoute("DELETE", QStringLiteral("/communities/{}/bans/{}"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        if (!callerRank(id, u, r, Administrator))
            return;
        // Zero deleted rows means no such ban existed.
        const int n = m_store.exec("DELETE FROM bans WHERE community_id = ? AND user_id = ?", {id, req.params[1]});
        if (n < 0)
            return storeFailed(r);
        if (n == 0)
            return r.error(404, "not_found");
        r.noContent();
    });
}

} // namespace lumetra::service
