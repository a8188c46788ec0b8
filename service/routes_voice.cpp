// Voice: join tokens for the media server, and who is in which voice channel.
#include "service.h"

namespace lumetra::service {

// How long, in milliseconds, a finished presence fetch is reused: with a fetch done at 5000, a
// request at 5800 is answered from the cache and one at 6000 starts a new fetch.
static constexpr qint64 kPresenceCacheMs = 1000;

void Service::addVoiceRoutes()
{
    // Non-members and non-voice channels both get 404 before the media server is checked, so only
    // members learn whether voice is configured; the token names the room built from the channel
    // id.
    userRoute("POST", QStringLiteral("/channels/{}/voice/token"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const auto ch = visibleChannel(req.params[0], u.id);
        if (!ch || ch->kind != QLatin1String("voice"))
            return r.error(404, "not_found");
        if (!m_livekit.configured())
            return r.error(503, "service_unavailable");
        r.json(200, QJsonObject{{QStringLiteral("url"), m_livekit.clientUrl()},
                                {QStringLiteral("token"),
                                 m_livekit.joinToken(u.id, u.displayName, u.megaAdmin,
                                                     LiveKit::roomName(ch->id))}});
    });

    userRoute("GET", QStringLiteral("/communities/{}/voice/presence"), [this](HttpRequest &req, const Responder &r, const AuthUser &u) {
        const QString id = req.params[0];
        // callerRank has already answered 404 or 403, so the handler only stops.
        if (!callerRank(id, u, r))
            return;
        presence(id, r);
    });
}

void Service::presence(const QString &communityId, const Responder &r)
{
    if (!m_livekit.configured())
        return r.json(200, QJsonArray()); // no media server: nobody can be in voice
    // operator[] adds an empty entry on a community's first request, and its at of -1 forces the
    // first fetch.
    PresenceCache &cache = m_presence[communityId];
    const qint64 now = nowMs();
    if (cache.at >= 0 && now - cache.at < kPresenceCacheMs)
        return r.json(200, cache.entries);
    // Every request waits for the fetch, but only one that finds no fetch running starts it, so
    // requests arriving together share a single media-server call.
    cache.waiting.append(r);
    if (cache.fetching)
        return;
    cache.fetching = true;

    // Rooms are listed in channel order (position, then seq), and each room name maps back to its
    // channel id for the answer.
    QStringList rooms;
    QHash<QString, QString> channelOfRoom;
    for (const Row &row : m_store.all("SELECT id FROM channels WHERE community_id = ? AND kind = 'voice' "
                                      "ORDER BY position, seq",
                                      {communityId})) {
        const QString room = LiveKit::roomName(row[0].toString());
        rooms.append(room);
        channelOfRoom.insert(room, row[0].toString());
    }
    m_livekit.listParticipants(rooms, [this, communityId, rooms, channelOfRoom](
                                          bool ok, const QList<LiveKitParticipant> &people) {
        // The entry is looked up again instead of reusing the earlier reference, because inserts
        // into m_presence while the call runs can move it.
        auto it = m_presence.find(communityId);
        if (it == m_presence.end())
            return; // the community went away meanwhile
        // The waiting list is taken out and emptied before anyone is answered; on failure at stays
        // unchanged, so an error is never cached and the next request fetches again.
        const QList<Responder> waiting = std::exchange(it->waiting, {});
        it->fetching = false;
        if (!ok) {
            for (const Responder &w : waiting)
                w.error(503, "service_unavailable");
            return;
        }
        // Entries in channel order, people in the media server's order; only
        // identities that are members of this community are shown.
        QJsonArray entries;
        for (const QString &room : rooms) {
            for (const LiveKitParticipant &p : people) {
                if (p.room != room)
                    continue;
                // One query per participant keeps out anyone who is not a member of this
                // community, such as a user removed while still in the room.
                const auto user = m_store.one(
                    "SELECT u.display_name, u.mega_admin FROM users u JOIN members m ON m.user_id = u.id "
                    "AND m.community_id = ? WHERE u.id = ?",
                    {communityId, p.identity});
                if (!user)
                    continue;
                entries.append(QJsonObject{{QStringLiteral("channel_id"), channelOfRoom.value(room)},
                                           {QStringLiteral("id"), p.identity},
                                           {QStringLiteral("display_name"), user->at(0).toString()},
                                           {QStringLiteral("mega_admin"), user->at(1).toInt() != 0}});
            }
        }
        it->entries = entries;
        it->at = nowMs();
        for (const Responder &w : waiting)
            w.json(200, entries);
    });
}

} // namespace lumetra::service
