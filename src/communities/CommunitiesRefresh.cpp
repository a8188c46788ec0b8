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

void Communities::refreshTick()
{
    if (!ready() || m_selectedId.isEmpty() || busy())
        return;
    struct Tick
    {
        int left = 2;
        std::optional<Error> failure;
        QList<Channel> channels;
        QList<Member> members;
    };
    auto tick = std::make_shared<Tick>();
    const QString id = m_selectedId;

    auto finish = [this, id, tick] {
        if (--tick->left > 0)
            return;
        if (tick->failure) {
            const std::optional<int> status = tick->failure->status();
            if (status == 401)
                emit sessionExpired();
            else if (status == 404 && m_selectedId == id && !busy())
                runAction([this](Done done) { loadCommunities(std::move(done)); });
            return; // anything else: the next tick tries again
        }
        if (m_selectedId != id || busy())
            return;
        QHash<QString, bool> wasUnread;
        wasUnread.reserve(m_channels.size());
        for (const Channel &c : std::as_const(m_channels))
            wasUnread.insert(c.id, c.unread);
        int turned = 0;
        for (const Channel &c : std::as_const(tick->channels)) {
            const auto old = wasUnread.constFind(c.id);
            if (c.unread && old != wasUnread.cend() && !old.value())
                ++turned;
        }
        setChannels(tick->channels);
        setMembers(tick->members);
        if (turned > 0)
            notifyNewMessages(turned);
    };
    auto noteFailure = [tick](const Error &e) {
        if (!tick->failure)
            tick->failure = e;
    };
    ServiceClient &client = m_services->client;
    client.requestAs<QList<Channel>>(communityPath(QStringLiteral("/channels")), "GET", QJsonValue::Undefined, this,
                                     [tick, finish, noteFailure](const Result<QList<Channel>> &r) {
                                         if (r)
                                             tick->channels = r.value();
                                         else
                                             noteFailure(r.error());
                                         finish();
                                     });
    client.requestAs<QList<Member>>(communityPath(QStringLiteral("/members")), "GET", QJsonValue::Undefined, this,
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
    ++m_presenceGeneration;
    m_presenceTimer.reset();
    setPresence({});
    if (!ready() || m_selectedId.isEmpty() || !m_started)
        return;
    pollPresence(m_presenceGeneration, m_selectedId);
}

void Communities::pollPresence(quint64 generation, const QString &communityId)
{
    const QString path = QStringLiteral("/communities/") + QString::fromLatin1(QUrl::toPercentEncoding(communityId))
        + QStringLiteral("/voice/presence");
    m_services->client.requestAs<QList<VoicePresenceEntry>>(
        path, "GET", QJsonValue::Undefined, this,
        [this, generation, communityId](const Result<QList<VoicePresenceEntry>> &r) {
            if (generation != m_presenceGeneration)
                return;
            setPresence(r ? groupPresence(r.value()) : PresenceMap());
            m_presenceTimer = m_services->clock.start(PresenceIntervalMs, false, [this, generation, communityId] {
                if (generation == m_presenceGeneration)
                    pollPresence(generation, communityId);
            });
        });
}

void Communities::setPresence(PresenceMap presence)
{
    if (presence.isEmpty() && m_presence.isEmpty())
        return;
    m_presence = std::move(presence);
    rebuildChannelTree();
    emit presenceChanged();
}

} // namespace lumetra
