// Keeping the selected community current in the background: the fixed-rate refresh of
// channels and members with the new-message notification, and the voice presence loop.

#include "Communities.h"

#include "Host.h"
#include "Preferences.h"
#include "Services.h"
#include "client/serviceclient.h"

#include <QHash>
#include <QUrl>

namespace lumetra {

// Keeps the selected community's channels, members and voice presence current. refreshTick sends
// the channel and member requests together and applies both only after the second answer, when
// neither failed and no action started or ended meanwhile; it counts channels that turned unread
// and passes that count to notifyNewMessages. restartPresence clears presence and starts
// pollPresence, which re-arms its own timer after each answer while m_started holds and the scope
// lives. setPresence rebuilds the channel tree and signals only when presence was or becomes
// non-empty.
void Communities::refreshTick()
{
    if (!ready() || m_selectedId.isEmpty() || busy())
        return;
    struct Tick
    {
        // Answers still outstanding; the second answer to arrive does the merge.
        int left = 2;
        std::optional<Error> failure;
        QList<Channel> channels;
        QList<Member> members;
    };
    auto tick = std::make_shared<Tick>();
    // The tick's requests belong to the selection's scope; its answers are void once any
    // action started or ended after it was sent (they may predate the action's change).
    const quint64 epoch = m_runner.epoch();

    auto finish = [this, epoch, tick] {
        // The first answer only decrements and returns.
        if (--tick->left > 0)
            return;
        if (tick->failure) {
            const std::optional<int> status = tick->failure->status();
            // 401 means the session ended; 404 reloads the list, as the community may no longer be
            // reachable, and only if nothing else is running.
            if (status == 401)
                emit sessionExpired();
            else if (status == 404 && !busy())
                runAction(QStringLiteral("load"), [this](QObject *, Done done) { loadCommunities(std::move(done)); });
            return; // anything else: the next tick tries again
        }
        // Answers that may predate an action's change are dropped rather than overwrite it.
        if (m_runner.epoch() != epoch || busy())
            return;
        QHash<QString, bool> wasUnread;
        wasUnread.reserve(m_channels.size());
        for (const Channel &c : std::as_const(m_channels))
            wasUnread.insert(c.id, c.unread);
        int turned = 0;
        for (const Channel &c : std::as_const(tick->channels)) {
            const auto old = wasUnread.constFind(c.id);
            // Counts only channels known before and read then; a new channel that arrives unread
            // is not counted. One channel going from read to unread gives 1.
            if (c.unread && old != wasUnread.cend() && !old.value())
                ++turned;
        }
        setChannels(tick->channels);
        setMembers(tick->members);
        if (turned > 0)
            notifyNewMessages(turned);
    };
    auto noteFailure = [tick](const Error &e) {
        // Only the first error is kept; it decides the outcome in finish.
        if (!tick->failure)
            tick->failure = e;
    };
    ServiceClient &client = m_services->client;
    client.requestAs<QList<Channel>>(communityPath(QStringLiteral("/channels")), "GET", QJsonValue::Undefined, m_scope.get(),
                                     [tick, finish, noteFailure](const Result<QList<Channel>> &r) {
                                         if (r)
                                             tick->channels = r.value();
                                         else
                                             noteFailure(r.error());
                                         finish();
                                     });
    client.requestAs<QList<Member>>(communityPath(QStringLiteral("/members")), "GET", QJsonValue::Undefined, m_scope.get(),
                                    [tick, finish, noteFailure](const Result<QList<Member>> &r) {
                                        if (r)
                                            tick->members = r.value();
                                        else
                                            noteFailure(r.error());
                                        finish();
                                    });
}

void Communities::notifyNewMessages(int count)
{
    Host &host = m_services->host;
    // Nothing is shown without a host, with notifications off, or while the window has focus.
    if (!host.present() || !m_services->preferences.notifications() || m_windowFocused)
        return;
    const QString body = QStringLiteral("Новые сообщения в каналах: ") + QString::number(count);
    host.notificationPermission(guardedReply<bool>(this, [this, body](const HostResult<bool> &r) {
        // A failed permission query or a refusal shows nothing.
        if (r.ok() && r.value())
            m_services->host.showNotification(QStringLiteral("Lumetra"), body);
    }));
}

void Communities::restartPresence()
{
    // The timer is dropped first so no poll for the old selection fires after the reset.
    m_presenceTimer.reset();
    setPresence({});
    if (!ready() || m_selectedId.isEmpty() || !m_started)
        return;
    pollPresence();
}

// Polls the selected community's presence; the answer and the next poll belong to the
// selection's scope.
void Communities::pollPresence()
{
    const QString path = communityPath(QStringLiteral("/voice/presence"));
    CommunityScope *scope = m_scope.get();
    m_services->client.requestAs<QList<VoicePresenceEntry>>(
        path, "GET", QJsonValue::Undefined, scope, [this, scope](const Result<QList<VoicePresenceEntry>> &r) {
            // Once stopped, the answer is ignored and no further poll is scheduled.
            if (!m_started)
                return;
            // A failed poll clears presence but still schedules the next one.
            setPresence(r ? groupPresence(r.value()) : PresenceMap());
            // The scope is held weakly; if it is destroyed before the timer fires, the loop ends.
            m_presenceTimer = m_services->clock.start(PresenceIntervalMs, false, [this, scope = QPointer<CommunityScope>(scope)] {
                if (scope && m_started)
                    pollPresence();
            });
        });
}

void Communities::setPresence(PresenceMap presence)
{
    // Empty to empty skips the tree rebuild and the signal.
    if (presence.isEmpty() && m_presence.isEmpty())
        return;
    m_presence = std::move(presence);
    rebuildChannelTree();
    emit presenceChanged();
}

} // namespace lumetra
