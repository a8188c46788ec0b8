// The workspace's user actions: create and join, community settings, channels, leaving
// and deleting, members and moderation, invites.

#include "Communities.h"

#include "FormRules.h"
#include "Services.h"
#include "client/requestbodies.h"
#include "client/serviceclient.h"

#include <QSet>
#include <QUrl>

#include <limits>

namespace lumetra {

namespace {
// Turns each user action on the workspace into a checked request: a handler tests ready() and any
// form field, clears the form check, builds the path and JSON body, and hands a named step to
// runAction, whose Done callback ends it. After a successful request the step reloads state
// through loadCommunities, loadCommunity or reloadAll, and the optional second callback closes the
// matching dialog only when the step succeeded. Deleting, leaving, banning and transferring ask
// through confirmThen first, so no request starts before the user agrees. Some steps also pass
// m_scope to runAction, and the channel delete and ban-by-login steps keep a QPointer to it and
// skip their local follow-up when that scope is gone by the time the answer comes.
QString positionRange() { return QStringLiteral("Введите целое число от 0 до 2147483647."); }
// Percent-encodes an id so it stays one path segment; a slash inside an id becomes %2F and cannot
// add segments to the path.
QString segment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }
} // namespace

void Communities::confirmThen(const QString &question, std::function<void()> then)
{
    // Runs then only on a yes answer; a refusal does nothing and tells no caller.
    m_services->confirmation.confirm(question, this, [then = std::move(then)](bool ok) {
        if (ok)
            then();
    });
}

// --- Create and join ---

void Communities::submitCreate()
{
    // Every action returns early while ready() is false, before touching the form check.
    if (!ready())
        return;
    // Trimming makes a name of only spaces count as empty.
    const QString name = m_createName.trimmed();
    if (name.isEmpty())
        return setFormCheck(QStringLiteral("createName"), formMessages::required());
    // Clears the previous field error once the input passes, before the request starts.
    setFormCheck({}, {});
    // The body is built now, so edits to the fields after submitting do not change what is sent.
    const QJsonObject body = CommunityBody{name, m_createDescription.trimmed()}.toJson();
    runAction(
        QStringLiteral("create"),
        [this, body](QObject *run, Done done) {
            m_services->client.requestAs<Community>(
                QStringLiteral("/communities"), "POST", body, run,
                [this, done](const Result<Community> &r) {
                    if (!r)
                        return done(r.error());
                    // The form is cleared only on success, so a failed create keeps what was
                    // typed.
                    setCreateName({});
                    setCreateDescription({});
                    const QString newId = r->id;
                    // The list is reloaded first so the new id is present before selecting it; a
                    // reload failure ends the step with that error.
                    loadCommunities([this, newId, done](std::optional<Error> failure) {
                        if (failure)
                            return done(failure);
                        // Already on the new community: end without selecting it again.
                        if (m_selectedId == newId)
                            return done(std::nullopt);
                        selectCommunity(newId, done);
                    });
                });
        },
        [this](bool ok) {
            // Closes only if the create dialog is still the one open, so a dialog opened meanwhile
            // stays.
            if (ok && m_openDialog == QLatin1String("create"))
                closeDialog();
        });
}

void Communities::submitJoin()
{
    if (!ready())
        return;
    const QString code = m_joinCode.trimmed();
    if (code.isEmpty())
        return setFormCheck(QStringLiteral("joinCode"), formMessages::required());
    setFormCheck({}, {});
    runAction(
        QStringLiteral("join"),
        [this, code](QObject *run, Done done) {
            // Snapshot of the ids held before joining; after the reload, the first id missing from
            // it is taken as the joined community.
            QSet<QString> known;
            for (const Community &c : std::as_const(m_communities))
                known.insert(c.id);
            // The run is the context: "Отклонить" cancels it and its answer is dropped.
            m_services->client.requestAs<void>(
                QStringLiteral("/invites/join"), "POST", joinInviteBody(code), run,
                [this, known, done](const Result<void> &r) {
                    if (!r)
                        return done(r.error());
                    setJoinCode({});
                    // The pending invite signal fires only when there was one to clear.
                    if (!m_pendingInvite.isEmpty()) {
                        m_pendingInvite.clear();
                        emit pendingInviteChanged();
                    }
                    emit inviteCleared();
                    loadCommunities([this, known, done](std::optional<Error> failure) {
                        if (failure)
                            return done(failure);
                        // When every id was already known, as when joining a community one is
                        // already in, the loop finds nothing and the step ends with the selection
                        // unchanged.
                        for (const Community &c : std::as_const(m_communities)) {
                            if (known.contains(c.id))
                                continue;
                            if (c.id == m_selectedId)
                                return done(std::nullopt);
                            return selectCommunity(c.id, done);
                        }
                        done(std::nullopt);
                    });
                });
        },
        [this](bool ok) {
            if (ok && m_openDialog == QLatin1String("join"))
                closeDialog();
        });
}

void Communities::declineInvite()
{
    // Cancels a join step that may be running, then clears the code and pending invite the same
    // way a successful join does.
    m_runner.cancel(QStringLiteral("join"));
    setJoinCode({});
    if (!m_pendingInvite.isEmpty()) {
        m_pendingInvite.clear();
        emit pendingInviteChanged();
    }
    emit inviteCleared();
    // Closes whatever dialog is open, not only the join dialog.
    closeDialog();
}

// --- Community settings ---

void Communities::saveSettings()
{
    if (!ready() || !hasCommunity())
        return;
    const QString name = m_settingsName.trimmed();
    if (name.isEmpty())
        return setFormCheck(QStringLiteral("settingsName"), formMessages::required());
    setFormCheck({}, {});
    const QJsonObject body = CommunityBody{name, m_settingsDescription.trimmed()}.toJson();
    // The path is taken at submit time, so the PATCH targets the community selected when Save was
    // pressed.
    const QString path = communityPath();
    runAction(
        QStringLiteral("settings"),
        [this, path, body](QObject *run, Done done) {
            m_services->client.requestAs<void>(path, "PATCH", body, run, [this, done](const Result<void> &r) {
                if (!r)
                    return done(r.error());
                // Reloads the list so the new name and description show; the reload's result ends
                // the step.
                loadCommunities(done);
            });
        },
        {}, m_scope.get());
}

// --- Channels ---

void Communities::startNewChannel(const QString &kind, const QString &parentId)
{
    if (!hasCommunity())
        return;
    // An unknown kind name falls back to a text channel.
    const ChannelKind k = channelKindFromName(kind).value_or(ChannelKind::Text);
    // Categories are always top level, so any given parent is dropped.
    const QString parent = k == ChannelKind::Category ? QString() : parentId;
    resetChannelForm();
    // Starting at -1 gives position 0 in a group with no channels.
    qint64 largest = -1;
    for (const Channel &c : std::as_const(m_channels)) {
        // Top-level channels have no parent, and value_or maps them to the empty string so they
        // compare equal to an empty parent.
        const QString p = c.parentId.value_or(QString());
        if (p == parent)
            largest = std::max<qint64>(largest, c.position);
    }
    // One past the highest position in the same group: positions 0, 3 and 7 give 8; a largest of
    // 2147483647 stays clamped at 2147483647.
    const qint64 position = std::min<qint64>(largest + 1, std::numeric_limits<qint32>::max());
    m_channelForm.kind = k;
    m_channelForm.parentId = parent;
    // Stored as text because the form edits the position as text; saveChannel parses it back.
    m_channelForm.position = QString::number(position);
    emit channelFormChanged();
    openDialogNamed(QStringLiteral("channel"));
}

void Communities::editChannel(const QString &id)
{
    // An id not among m_channels leaves the form and dialog untouched.
    for (const Channel &c : std::as_const(m_channels)) {
        if (c.id != id)
            continue;
        resetChannelForm();
        // A non-empty m_editingChannelId is what makes saveChannel PATCH and lets deleteChannel
        // run.
        m_editingChannelId = c.id;
        m_channelForm.name = c.name;
        m_channelForm.description = c.description;
        m_channelForm.kind = c.kind;
        m_channelForm.parentId = c.parentId.value_or(QString());
        m_channelForm.position = QString::number(c.position);
        emit channelFormChanged();
        openDialogNamed(QStringLiteral("channel"));
        return;
    }
}

void Communities::saveChannel()
{
    if (!ready() || !hasCommunity())
        return;
    const QString name = m_channelForm.name.trimmed();
    if (name.isEmpty())
        return setFormCheck(QStringLiteral("channelName"), formMessages::required());
    const QString positionText = m_channelForm.position.trimmed();
    if (positionText.isEmpty())
        return setFormCheck(QStringLiteral("channelPosition"), formMessages::required());
    // When positionFromText gives no value, the range message from positionRange is shown on the
    // position field.
    const std::optional<int> position = positionFromText(positionText);
    if (!position)
        return setFormCheck(QStringLiteral("channelPosition"), positionRange());
    setFormCheck({}, {});

    ChannelBody body;
    body.name = name;
    body.description = m_channelForm.description.trimmed();
    body.kind = m_channelForm.kind;
    // parentId stays unset for categories and for channels without a parent.
    if (body.kind != ChannelKind::Category && !m_channelForm.parentId.isEmpty())
        body.parentId = m_channelForm.parentId;
    body.position = *position;
    const QJsonObject json = body.toJson();
    const bool editing = !m_editingChannelId.isEmpty();
    // Editing PATCHes the channel's own path; creating POSTs to the channel collection.
    const QString path = editing ? communityPath(QStringLiteral("/channels/") + segment(m_editingChannelId))
                                 : communityPath(QStringLiteral("/channels"));
    runAction(
        QStringLiteral("channel"),
        [this, path, json, editing](QObject *run, Done done) {
            m_services->client.requestAs<void>(path, editing ? "PATCH" : "POST", json, run,
                                               [this, run, done](const Result<void> &r) {
                                                   if (!r)
                                                       return done(r.error());
                                                   resetChannelForm();
                                                   // The reload runs under the same run, so the step
                                                   // ends when the community data is back.
                                                   loadCommunity(run, done);
                                               });
        },
        [this](bool ok) {
            if (ok && m_openDialog == QLatin1String("channel"))
                closeDialog();
        },
        m_scope.get());
}

void Communities::deleteChannel()
{
    if (!ready() || m_editingChannelId.isEmpty() || !hasCommunity())
        return;
    // The question carries the community and channel as they are now; the selection may
    // move on before OK.
    const QString id = m_editingChannelId;
    const QString path = communityPath(QStringLiteral("/channels/") + segment(id));
    // Weak pointer to the scope at ask time; it is null by the answer if the selection's scope was
    // destroyed.
    const QPointer<CommunityScope> asked = m_scope.get();
    confirmThen(QStringLiteral("Удалить канал или категорию? Каналы внутри категории останутся."), [this, id, path, asked] {
        runAction(
            QStringLiteral("deleteChannel"),
            [this, path, id, asked](QObject *run, Done done) {
                m_services->client.requestAs<void>(path, "DELETE", QJsonValue::Undefined, run,
                                                   [this, id, asked, run, done](const Result<void> &r) {
                                                       if (!r)
                                                           return done(r.error());
                                                       // The scope is gone: the delete still counts as a
                                                       // success, but the selection and form of the current
                                                       // community are left alone.
                                                       if (!asked)
                                                           return done(std::nullopt);
                                                       // A deleted channel cannot stay selected.
                                                       if (m_selectedChannelId == id)
                                                           setSelectedChannel({});
                                                       resetChannelForm();
                                                       loadCommunity(run, done);
                                                   });
            },
            [this](bool ok) {
                if (ok && m_openDialog == QLatin1String("channel"))
                    closeDialog();
            });
    });
}

// --- Leave or delete ---

void Communities::leaveOrDeleteCommunity()
{
    const auto community = selectedCommunity();
    if (!ready() || !community)
        return;
    // Whoever may delete by rank deletes the whole community; everyone else only leaves it.
    const bool owner = rules::canDelete(lumetra::roleRank(community->role));
    const QString question = owner ? QStringLiteral("Удалить сообщество и все его каналы? Это нельзя отменить.")
                                   : QStringLiteral("Покинуть «") + community->name + QStringLiteral("»?");
    // An empty suffix gives the community's own path for DELETE; others POST to its /leave path.
    const QString path = communityPath(owner ? QString() : QStringLiteral("/leave"));
    confirmThen(question, [this, owner, path] {
        // The menu closes only after the user confirms.
        setMenuOpen(false);
        runAction(
            QStringLiteral("leave"),
            [this, owner, path](QObject *run, Done done) {
                m_services->client.requestAs<void>(path, owner ? "DELETE" : "POST", QJsonValue::Undefined, run,
                                                   [this, done](const Result<void> &r) {
                                                       if (!r)
                                                           return done(r.error());
                                                       loadCommunities(done);
                                                   });
            },
            [this](bool ok) {
                // Closes any open dialog, whichever it is.
                if (ok && !m_openDialog.isEmpty())
                    closeDialog();
            });
    });
}

// --- Members and moderation ---

void Communities::changeRole(const QString &userId, const QString &role)
{
    const auto r = roleFromName(role);
    const Member *member = memberById(userId);
    // An unknown role name or user id ends silently.
    if (!ready() || !r || !member)
        return;
    // Example: with a viewer rank of 3, a target role of rank 3 or higher is refused, as is a role
    // equal to the member's current one.
    const int viewer = roleRank();
    // Only roles below one's own, and only on rows one may manage.
    if (!rules::memberControls(viewer, lumetra::roleRank(member->role), userId == m_userId).roleChooser
        || lumetra::roleRank(*r) >= viewer || member->role == *r)
        return;
    const QString path = communityPath(QStringLiteral("/members/") + segment(userId));
    const QJsonObject body = roleBody(*r);
    // The step name carries the user id, keeping each member's role change a distinct step.
    runAction(
        QStringLiteral("role/") + userId,
        [this, path, body](QObject *run, Done done) {
            m_services->client.requestAs<void>(path, "PATCH", body, run, [this, run, done](const Result<void> &r) {
                if (!r)
                    return done(r.error());
                loadCommunity(run, done);
            });
        },
        {}, m_scope.get());
}

void Communities::memberAction(const QString &userId, const QByteArray &method, const QString &path)
{
    // Shared by kick, ban and transfer; callers do the permission checks, and success reloads
    // through reloadAll instead of loadCommunity.
    runAction(QStringLiteral("member/") + userId, [this, method, path](QObject *run, Done done) {
        m_services->client.requestAs<void>(path, method, QJsonValue::Undefined, run,
                                           [this, done](const Result<void> &r) {
                                               if (!r)
                                                   return done(r.error());
                                               reloadAll(done);
                                           });
    });
}

void Communities::kick(const QString &userId)
{
    const Member *member = memberById(userId);
    // Kicking needs the member to be listed and the kick control allowed; unlike ban and transfer
    // it asks no question.
    if (!ready() || !member || !rules::memberControls(roleRank(), lumetra::roleRank(member->role), userId == m_userId).kick)
        return;
    memberAction(userId, "DELETE", communityPath(QStringLiteral("/members/") + segment(userId)));
}

void Communities::ban(const QString &userId)
{
    const Member *member = memberById(userId);
    if (!ready() || !member || !rules::memberControls(roleRank(), lumetra::roleRank(member->role), userId == m_userId).ban)
        return;
    const QString path = communityPath(QStringLiteral("/bans/") + segment(userId));
    // The question uses the display name as it is when asked.
    confirmThen(QStringLiteral("Заблокировать ") + member->displayName
                    + QStringLiteral("? Он не сможет вернуться по приглашению."),
                [this, userId, path] { memberAction(userId, "POST", path); });
}

void Communities::transferOwnership(const QString &userId)
{
    const Member *member = memberById(userId);
    if (!ready() || !member
        || !rules::memberControls(roleRank(), lumetra::roleRank(member->role), userId == m_userId).transfer)
        return;
    const QString path = communityPath(QStringLiteral("/owner/") + segment(userId));
    // Path and question are fixed before the confirmation, from the member as listed now.
    confirmThen(QStringLiteral("Передать владение пользователю ") + member->displayName + QStringLiteral("?"),
                [this, userId, path] { memberAction(userId, "POST", path); });
}

void Communities::banByLogin()
{
    const QString login = m_banLogin.trimmed();
    // An empty or all-space login ends silently, as does lacking the manage permission.
    if (!ready() || login.isEmpty() || !canManage())
        return;
    const QString path = communityPath(QStringLiteral("/bans"));
    const QPointer<CommunityScope> asked = m_scope.get();
    confirmThen(QStringLiteral("Заблокировать @") + login + QStringLiteral("?"), [this, login, path, asked] {
        runAction(QStringLiteral("banLogin"), [this, login, path, asked](QObject *run, Done done) {
            m_services->client.requestAs<void>(path, "POST", banByLoginBody(login), run,
                                               [this, asked, run, done](const Result<void> &r) {
                                                   if (!r)
                                                       return done(r.error());
                                                   // The scope is gone: the ban stands, but the login
                                                   // field and reload of the current community are
                                                   // skipped.
                                                   if (!asked)
                                                       return done(std::nullopt);
                                                   setBanLogin({});
                                                   loadCommunity(run, done);
                                               });
        });
    });
}

void Communities::unban(const QString &userId)
{
    // Only the manage permission is checked; userId is not looked up among members.
    if (!ready() || !canManage())
        return;
    const QString path = communityPath(QStringLiteral("/bans/") + segment(userId));
    runAction(
        QStringLiteral("unban/") + userId,
        [this, path](QObject *run, Done done) {
            m_services->client.requestAs<void>(path, "DELETE", QJsonValue::Undefined, run,
                                               [this, run, done](const Result<void> &r) {
                                                   if (!r)
                                                       return done(r.error());
                                                   loadCommunity(run, done);
                                               });
        },
        {}, m_scope.get());
}

// --- Invites ---

void Communities::createInvite()
{
    if (!ready() || !canInvite())
        return;
    const QString path = communityPath(QStringLiteral("/invites"));
    // Uses the uses and hours values as they are when the button is pressed.
    const QJsonObject body = InviteBody{m_inviteUses, m_inviteHours}.toJson();
    runAction(
        QStringLiteral("invite"),
        [this, path, body](QObject *run, Done done) {
            m_services->client.requestAs<Invite>(path, "POST", body, run, [this, done](const Result<Invite> &r) {
                if (!r)
                    return done(r.error());
                // Only the new code is stored; nothing is reloaded.
                setLastInviteCode(r->code);
                done(std::nullopt);
            });
        },
        {}, m_scope.get());
}

void Communities::copy(const QString &mark, const QString &text)
{
    // Empty text is never copied.
    if (!ready() || text.isEmpty())
        return;
    // On a failed write the error is shown and no copied mark is set.
    if (!m_services->clipboard.writeText(text)) {
        setError(QStringLiteral("Не удалось скопировать. Выделите текст и скопируйте вручную."));
        return;
    }
    setCopiedMark(mark);
    // The mark is cleared by the clock after CopiedMarkMs; the new timer is kept in m_copyTimer.
    m_copyTimer = m_services->clock.start(CopiedMarkMs, false, [this] { setCopiedMark({}); });
}

} // namespace lumetra
