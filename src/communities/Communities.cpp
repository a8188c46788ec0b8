/*
 * Runs the signed-in workspace: it holds the community list, the selected community's members,
 * channels and bans, and the form, dialog and section state the view binds to. Answers from the
 * service client replace lists through setCommunities or setCommunityLists, which rebuild the item
 * models and emit the signals that make followOpenChannel reopen or close the chat view. Selecting
 * a community replaces m_scope, and callbacks that hold the old scope through a QPointer find it
 * null and skip their effects. loadCommunity runs two or three requests at once and applies them
 * only when the last one answers. The object stays inert until services are set, and start must
 * come after that.
 */
#include "Communities.h"

#include "ChannelViewFactory.h"
#include "Host.h"
#include "Services.h"
#include "client/serviceclient.h"

#include <QUrl>

#include <limits>

namespace lumetra {

namespace {
// A missing parent id and an empty one both place a channel at the top of the tree.
bool isTopLevel(const Channel &c) { return !c.parentId || c.parentId->isEmpty(); }
} // namespace

QObject *CommunitiesServices::confirmationDialog() const
{
    // Null unless the confirmation service is a DialogConfirmation, so the view gets a box to draw
    // only in that case.
    return qobject_cast<DialogConfirmation *>(&confirmation);
}

// Without services ready() is false, so start, clicks and followOpenChannel do nothing until
// setServices is called.
Communities::Communities(QObject *parent) : QObject(parent) { setUp(); }

Communities::Communities(CommunitiesServices &services, const QString &userId, QObject *parent)
    : QObject(parent), m_services(&services), m_userId(userId)
{
    setUp();
}

void Communities::setUp()
{
    // An empty scope exists from construction, so loadCommunity and reloadAll can read m_scope
    // before any community is selected.
    m_scope = std::make_unique<CommunityScope>(QString());
    // firstLoad is derived from busy, so both signals go out whenever the runner's busy flag
    // changes.
    connect(&m_runner, &ActionRunner::busyChanged, this, [this] {
        emit busyChanged();
        emit firstLoadChanged();
    });
    connect(&m_runner, &ActionRunner::errorTextChanged, this, &Communities::errorTextChanged);
    connect(&m_runner, &ActionRunner::sessionExpired, this, &Communities::sessionExpired);
    // The open channel follows the selection, the lists and the user's role.
    for (auto change : {&Communities::selectionChanged, &Communities::channelSelectionChanged,
                        &Communities::listsChanged, &Communities::userIdChanged})
        connect(this, change, this, &Communities::followOpenChannel);
    // Reading a channel clears its unread mark in the tree.
    connect(&m_openChannel, &OpenChannel::read, this, &Communities::channelRead);
    connect(&m_openChannel, &OpenChannel::sessionExpired, this, &Communities::sessionExpired);
}

// stop closes the chat view and drops every timer handle before the members are destroyed.
Communities::~Communities() { stop(); }

void Communities::setServices(CommunitiesServices *services)
{
    // Swapping services is refused once started, since the refresh timer came from the current
    // clock and loads use the current client.
    if (m_services == services || m_started)
        return;
    m_services = services;
    emit servicesChanged();
}

void Communities::setUserId(const QString &id)
{
    if (m_userId == id)
        return;
    m_userId = id;
    emit userIdChanged();
    rebuildMemberRows();
}

void Communities::setPendingInvite(const QString &code)
{
    if (m_pendingInvite == code)
        return;
    m_pendingInvite = code;
    emit pendingInviteChanged();
    // Before start the code is only stored; start opens the join dialog with it.
    if (!code.isEmpty() && m_started) {
        setJoinCode(code);
        openDialogNamed(QStringLiteral("join"));
    }
}

void Communities::setWindowFocused(bool focused)
{
    if (m_windowFocused == focused)
        return;
    m_windowFocused = focused;
    emit windowFocusedChanged();
}

// --- Lifecycle ---

void Communities::start()
{
    if (!ready() || m_started)
        return;
    m_started = true;
    // Keeping the returned handle is what lets stop end the refresh, since resetting it drops the
    // timer.
    m_refreshTimer = m_services->clock.start(RefreshIntervalMs, true, [this] { refreshTick(); });
    // Naming the action "load" lets the runner refuse a second load while one is running.
    runAction(QStringLiteral("load"), [this](QObject *, Done done) { loadCommunities(std::move(done)); });
    if (!m_pendingInvite.isEmpty()) {
        setJoinCode(m_pendingInvite);
        openDialogNamed(QStringLiteral("join"));
    }
}

void Communities::stop()
{
    // With m_started false, followOpenChannel closes the view and setPendingInvite no longer opens
    // dialogs.
    m_started = false;
    m_openChannel.close();
    m_refreshTimer.reset();
    m_presenceTimer.reset();
    m_copyTimer.reset();
}

// --- Derived values ---

std::optional<Community> Communities::selectedCommunity() const
{
    // An empty id never matches, even if a community had an empty id.
    if (m_selectedId.isEmpty())
        return std::nullopt;
    for (const Community &c : m_communities)
        if (c.id == m_selectedId)
            return c;
    return std::nullopt;
}

QString Communities::communityName() const
{
    const auto c = selectedCommunity();
    return c ? c->name : QString();
}

QString Communities::communityDescription() const
{
    const auto c = selectedCommunity();
    return c ? c->description : QString();
}

Rights Communities::rights() const
{
    const auto c = selectedCommunity();
    // No selection gives default Rights, whose rank then limits the sections and member rows.
    return c ? Rights{c->role} : Rights{};
}

std::optional<Channel> Communities::selectedTextChannel() const
{
    if (m_selectedChannelId.isEmpty())
        return std::nullopt;
    for (const Channel &c : m_channels)
        if (c.id == m_selectedChannelId && c.kind == ChannelKind::Text)
            return c;
    return std::nullopt;
}

QString Communities::selectedTextChannelId() const
{
    const auto c = selectedTextChannel();
    return c ? c->id : QString();
}

void Communities::followOpenChannel()
{
    const auto community = selectedCommunity();
    const auto channel = selectedTextChannel();
    // Any missing piece closes the chat view; otherwise show is called again on every trigger with
    // the current channel record and role.
    if (!ready() || !m_started || !community || !channel)
        return m_openChannel.close();
    m_openChannel.show(m_services->channelViews, *channel, m_userId, community->role);
}

QVariantList Communities::categoriesVariant() const
{
    QVariantList out;
    for (const Channel &c : m_channels)
        if (c.kind == ChannelKind::Category)
            out.append(QVariantMap{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}});
    return out;
}

QVariantList Communities::sections() const
{
    const int rank = roleRank();
    const QString shown = shownSection();
    QVariantList out;
    // A section the rank does not allow is left out entirely; a count of -1 means the section
    // shows no count.
    auto add = [&](rules::Section s, const QString &label, int count) {
        if (!rules::sectionAllowed(s, rank))
            return;
        const QString key = rules::sectionKey(s);
        out.append(QVariantMap{{QStringLiteral("key"), key},
                               {QStringLiteral("label"), label},
                               {QStringLiteral("count"), count},
                               {QStringLiteral("current"), key == shown}});
    };
    add(rules::Section::Overview, QStringLiteral("Обзор"), -1);
    add(rules::Section::Invites, QStringLiteral("Приглашения"), -1);
    add(rules::Section::Members, QStringLiteral("Участники"), memberCount());
    // An empty ban list shows no count rather than 0.
    add(rules::Section::Bans, QStringLiteral("Блокировки"), m_bans.isEmpty() ? -1 : banCount());
    return out;
}

QString Communities::communityPath(const QString &suffix) const
{
    // Percent-encoding keeps an id with characters such as '/' or '?' in one path segment: id
    // "abc" with suffix "/bans" gives "/communities/abc/bans".
    return QStringLiteral("/communities/") + QString::fromLatin1(QUrl::toPercentEncoding(m_selectedId)) + suffix;
}

const Member *Communities::memberById(const QString &id) const
{
    for (const Member &m : m_members)
        if (m.id == id)
            return &m;
    // Null when no member has that id; the pointer is valid only until m_members is replaced.
    return nullptr;
}

// --- Simple state ---

void Communities::setFormCheck(const QString &field, const QString &message)
{
    // Setting the same mark again emits nothing.
    if (m_invalidField == field && m_formCheckMessage == message)
        return;
    m_invalidField = field;
    m_formCheckMessage = message;
    emit formCheckChanged();
}

void Communities::recheck(const QString &field, bool valid)
{
    // Only an edit that makes the marked field valid clears the mark; an invalid value leaves the
    // message, and edits of other fields never touch it.
    if (valid && m_invalidField == field)
        setFormCheck({}, {});
}

std::optional<int> Communities::positionFromText(const QString &text)
{
    bool whole = false;
    // Parsing as 64-bit lets out-of-range values fail rather than wrap: "3000000000" parses but
    // fails the bound, " 12 " gives 12, "-1" and "1.5" give nothing.
    const qint64 position = text.trimmed().toLongLong(&whole);
    if (!whole || position < 0 || position > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return int(position);
}

void Communities::setMenuOpen(bool open)
{
    // The menu belongs to the selected community, so with none it is forced closed.
    if (open && !hasCommunity())
        open = false;
    if (m_menuOpen == open)
        return;
    m_menuOpen = open;
    emit menuOpenChanged();
}

void Communities::setDrawerOpen(bool open)
{
    if (m_drawerOpen == open)
        return;
    m_drawerOpen = open;
    emit drawerOpenChanged();
}

void Communities::setMembersPanelShown(bool shown)
{
    if (m_membersPanelShown == shown)
        return;
    m_membersPanelShown = shown;
    emit membersPanelShownChanged();
}

void Communities::escape()
{
    setMenuOpen(false);
    setDrawerOpen(false);
}

// Cuts to the first max UTF-16 units, so an 85-character name keeps its first 80.
static QString limited(const QString &v, int max) { return v.size() > max ? v.left(max) : v; }

void Communities::setCreateName(const QString &v)
{
    const QString t = limited(v, NameMax);
    if (m_createName == t)
        return;
    m_createName = t;
    emit createFormChanged();
    // A name of only spaces still counts as invalid.
    recheck(QStringLiteral("createName"), !t.trimmed().isEmpty());
}

void Communities::setCreateDescription(const QString &v)
{
    const QString t = limited(v, DescriptionMax);
    if (m_createDescription == t)
        return;
    m_createDescription = t;
    emit createFormChanged();
}

void Communities::setJoinCode(const QString &v)
{
    const QString t = limited(v, CodeMax);
    if (m_joinCode == t)
        return;
    m_joinCode = t;
    emit joinCodeChanged();
    recheck(QStringLiteral("joinCode"), !t.trimmed().isEmpty());
}

void Communities::setSettingsName(const QString &v)
{
    const QString t = limited(v, NameMax);
    if (m_settingsName == t)
        return;
    m_settingsName = t;
    emit settingsFormChanged();
    recheck(QStringLiteral("settingsName"), !t.trimmed().isEmpty());
}

void Communities::setSettingsDescription(const QString &v)
{
    const QString t = limited(v, DescriptionMax);
    if (m_settingsDescription == t)
        return;
    m_settingsDescription = t;
    emit settingsFormChanged();
}

void Communities::setChannelName(const QString &v)
{
    const QString t = limited(v, NameMax);
    if (m_channelForm.name == t)
        return;
    m_channelForm.name = t;
    emit channelFormChanged();
    recheck(QStringLiteral("channelName"), !t.trimmed().isEmpty());
}

void Communities::setChannelDescription(const QString &v)
{
    const QString t = limited(v, DescriptionMax);
    if (m_channelForm.description == t)
        return;
    m_channelForm.description = t;
    emit channelFormChanged();
}

void Communities::setChannelKind(const QString &v)
{
    const auto kind = channelKindFromName(v);
    // A kind never changes after creation.
    if (!kind || !m_editingChannelId.isEmpty() || m_channelForm.kind == *kind)
        return;
    m_channelForm.kind = *kind;
    emit channelFormChanged();
}

void Communities::setChannelParentId(const QString &v)
{
    if (m_channelForm.parentId == v)
        return;
    m_channelForm.parentId = v;
    emit channelFormChanged();
}

void Communities::setChannelPosition(const QString &v)
{
    if (m_channelForm.position == v)
        return;
    m_channelForm.position = v;
    emit channelFormChanged();
    // The text is stored as typed; only the mark uses the parsed value.
    recheck(QStringLiteral("channelPosition"), positionFromText(v).has_value());
}

QString Communities::channelDialogTitle() const
{
    if (!m_editingChannelId.isEmpty())
        return QStringLiteral("Настройки канала");
    return m_channelForm.kind == ChannelKind::Category ? QStringLiteral("Новая категория")
                                                       : QStringLiteral("Новый канал");
}

void Communities::setBanLogin(const QString &v)
{
    const QString t = limited(v, LoginMax);
    if (m_banLogin == t)
        return;
    m_banLogin = t;
    emit banLoginChanged();
}

void Communities::setInviteHours(int hours)
{
    // Values outside the offered choices are dropped without a signal.
    if (m_inviteHours == hours || !invites::lifetimeChoices().contains(hours))
        return;
    m_inviteHours = hours;
    emit inviteOptionsChanged();
}

void Communities::setInviteUses(int uses)
{
    if (m_inviteUses == uses || !invites::usesChoices().contains(uses))
        return;
    m_inviteUses = uses;
    emit inviteOptionsChanged();
}

QVariantList Communities::lifetimeChoices() const
{
    QVariantList out;
    for (int h : invites::lifetimeChoices())
        out.append(QVariantMap{{QStringLiteral("value"), h}, {QStringLiteral("label"), invites::lifetimeLabel(h)}});
    return out;
}

QVariantList Communities::usesChoices() const
{
    QVariantList out;
    for (int u : invites::usesChoices())
        out.append(QVariantMap{{QStringLiteral("value"), u}, {QStringLiteral("label"), invites::usesLabel(u)}});
    return out;
}

void Communities::setLastInviteCode(const QString &code)
{
    if (m_lastInviteCode == code)
        return;
    m_lastInviteCode = code;
    emit lastInviteCodeChanged();
}

void Communities::setCopiedMark(const QString &mark)
{
    if (m_copiedMark == mark)
        return;
    m_copiedMark = mark;
    emit copiedMarkChanged();
}

void Communities::resetChannelForm()
{
    // Back to a text channel at position "0" with no parent, out of edit mode.
    m_channelForm = ChannelForm();
    m_editingChannelId.clear();
    emit channelFormChanged();
}

void Communities::resetSettingsForm()
{
    const auto c = selectedCommunity();
    // Without a selection both fields are emptied.
    m_settingsName = c ? c->name : QString();
    m_settingsDescription = c ? c->description : QString();
    emit settingsFormChanged();
}

// --- Action runner ---

bool Communities::runAction(const QString &name, Action action, std::function<void(bool ok)> after, QObject *scope)
{
    return m_runner.run(name, std::move(action), std::move(after), scope);
}

// --- Lists ---

void Communities::setCommunities(const QList<Community> &communities)
{
    // Every signal that derives from the list or selection is emitted, since the selected id may
    // now match nothing; member rows follow because the role rank comes from the selected
    // community.
    m_communities = communities;
    m_communityModel.setCommunities(communities);
    emit listsChanged();
    emit firstLoadChanged();
    emit selectionChanged();
    emit sectionChanged();
    rebuildMemberRows();
    // If the selection vanished, the community menu closes too.
    if (!hasCommunity())
        setMenuOpen(false);
}

void Communities::setCommunityLists(const QList<Member> &members, const QList<Channel> &channels,
                                    const QList<BannedUser> &bans)
{
    m_members = members;
    m_channels = channels;
    m_bans = bans;
    // All lists are replaced before any signal, so listeners see groups, rows, bans and tree
    // updated together.
    m_memberGroups.setRows(buildMemberGroups(m_members));
    rebuildMemberRows();
    m_banModel.setBans(m_bans);
    rebuildChannelTree();
    emit listsChanged();
    emit sectionChanged();
    emit channelSelectionChanged();
}

void Communities::setChannels(const QList<Channel> &channels)
{
    m_channels = channels;
    rebuildChannelTree();
    emit listsChanged();
    emit channelSelectionChanged();
}

void Communities::setMembers(const QList<Member> &members)
{
    m_members = members;
    m_memberGroups.setRows(buildMemberGroups(m_members));
    rebuildMemberRows();
    emit listsChanged();
    emit sectionChanged();
}

void Communities::rebuildChannelTree()
{
    // The tree folds in collapsed categories, the selected channel and presence, so a change to
    // any of them needs this call.
    m_channelTree.setRows(buildChannelRows(m_channels, m_collapsed, m_selectedChannelId, m_presence));
}

void Communities::rebuildMemberRows()
{
    // Rows depend on the user id and the rank, so both setUserId and list changes rebuild them.
    m_memberRows.setRows(buildMemberRows(m_members, m_userId, roleRank()));
}

void Communities::setSelectedChannel(const QString &id)
{
    if (m_selectedChannelId == id)
        return;
    m_selectedChannelId = id;
    rebuildChannelTree();
    emit channelSelectionChanged();
}

// --- Loads ---

void Communities::loadCommunities(Done done)
{
    m_services->client.requestAs<QList<Community>>(
        QStringLiteral("/communities"), "GET", QJsonValue::Undefined, this,
        [this, done = std::move(done)](const Result<QList<Community>> &r) {
            // A failure leaves the current lists as they were.
            if (!r)
                return done(r.error());
            setCommunities(r.value());
            // A still-listed selection loads nothing more here; otherwise the first community, or
            // none for an empty list, is selected and done passes on to that load.
            if (hasCommunity())
                return done(std::nullopt);
            selectCommunity(m_communities.isEmpty() ? QString() : m_communities.first().id, done);
        });
}

void Communities::selectCommunity(const QString &id, Done done)
{
    // Channel selection and lists are cleared before loading, so the view shows an empty community
    // instead of the former one's channels while answers arrive.
    m_selectedId = id;
    // Every answer still on its way for the former selection is dropped with its scope.
    m_scope = std::make_unique<CommunityScope>(id);
    m_selectedChannelId.clear();
    setLastInviteCode({});
    m_collapsed.clear();
    resetChannelForm();
    setCommunityLists({}, {}, {});
    // The channel and community dialogs belong to the community they were opened for; a
    // save after a switch would land in the wrong one.
    if (m_openDialog == QLatin1String("channel") || m_openDialog == QLatin1String("community"))
        setOpenDialog({});
    emit selectionChanged();
    if (!hasCommunity())
        setMenuOpen(false);
    restartPresence();

    const auto community = selectedCommunity();
    // An id that matches no community, empty included, ends here as a success with no load.
    if (!community)
        return done(std::nullopt);
    resetSettingsForm();
    // Not the scope as context: a selection that moves on still ends this load (unheard).
    loadCommunity(this, [this, scope = QPointer<CommunityScope>(m_scope.get()),
                                  done = std::move(done)](std::optional<Error> failure) {
        if (failure)
            return done(failure);
        // A null scope means another selection replaced this one; the first text channel is chosen
        // only when nothing was selected during the load.
        if (scope && m_selectedChannelId.isEmpty())
            selectFirstTextChannel();
        done(std::nullopt);
    });
}

// Loads the selected community's lists. The loads' requests belong to `context` (the
// selection's scope or a run inside it): when it goes, `done` is never called. For a
// selection that is gone by the time all answers are in, `done` learns nothing changed.
void Communities::loadCommunity(QObject *context, Done done)
{
    // Taken before any request, so finish can tell whether this selection still stands when
    // answers arrive.
    const QPointer<CommunityScope> scope = m_scope.get();
    const QString id = m_scope->id();
    struct Load
    {
        int left = 0;
        std::optional<Error> failure;
        QList<Member> members;
        QList<Channel> channels;
        QList<BannedUser> bans;
    };
    // The shared record counts answers still due and holds their lists; each callback calls
    // finish, and only the last one acts, whatever order they arrive in. With bans, left starts at
    // 3 and the third answer applies the lists.
    auto load = std::make_shared<Load>();
    // Bans are requested only for ranks that may manage the community; other ranks get an empty
    // ban list.
    const bool withBans = rules::canManageCommunity(roleRank());
    load->left = withBans ? 3 : 2;

    auto finish = [this, scope, load, done = std::move(done)] {
        if (--load->left > 0)
            return;
        if (!scope) {
            // Answers for a community that is no longer shown change nothing.
            if (load->failure && load->failure->isUnauthorized())
                return done(load->failure);
            // Any other failure for a former selection is reported as success.
            return done(std::nullopt);
        }
        // One failed request discards all the lists; the first failure recorded is the one
        // reported.
        if (load->failure)
            return done(load->failure);
        setCommunityLists(load->members, load->channels, load->bans);
        done(std::nullopt);
    };
    // Later failures never overwrite the first.
    auto noteFailure = [load](const Error &e) {
        if (!load->failure)
            load->failure = e;
    };
    const QString base = QStringLiteral("/communities/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    ServiceClient &client = m_services->client;
    client.requestAs<QList<Member>>(base + QStringLiteral("/members"), "GET", QJsonValue::Undefined, context,
                                    [load, finish, noteFailure](const Result<QList<Member>> &r) {
                                        if (r)
                                            load->members = r.value();
                                        else
                                            noteFailure(r.error());
                                        finish();
                                    });
    client.requestAs<QList<Channel>>(base + QStringLiteral("/channels"), "GET", QJsonValue::Undefined, context,
                                     [load, finish, noteFailure](const Result<QList<Channel>> &r) {
                                         if (r)
                                             load->channels = r.value();
                                         else
                                             noteFailure(r.error());
                                         finish();
                                     });
    if (withBans)
        client.requestAs<QList<BannedUser>>(base + QStringLiteral("/bans"), "GET", QJsonValue::Undefined, context,
                                            [load, finish, noteFailure](const Result<QList<BannedUser>> &r) {
                                                if (r)
                                                    load->bans = r.value();
                                                else
                                                    noteFailure(r.error());
                                                finish();
                                            });
}

void Communities::reloadAll(Done done)
{
    // If loadCommunities switches the selection, this scope is destroyed and the pointer reads
    // null.
    const QPointer<CommunityScope> before = m_scope.get();
    loadCommunities([this, before, done = std::move(done)](std::optional<Error> failure) {
        if (failure)
            return done(failure);
        // A community that vanished was replaced by the first one, already loaded.
        if (!before || !hasCommunity())
            return done(std::nullopt);
        // The same selection survived, so its lists are fetched again.
        loadCommunity(this, done);
    });
}

void Communities::selectFirstTextChannel()
{
    // Maps each category id to its first text child in list order.
    QHash<QString, QString> firstTextChild;
    for (const Channel &c : m_channels)
        if (!isTopLevel(c) && c.kind == ChannelKind::Text && !firstTextChild.contains(*c.parentId))
            firstTextChild.insert(*c.parentId, c.id);
    // Walks top-level entries in list order: a text channel is picked directly, a category stands
    // for its first text child, and voice channels and categories without text children are
    // skipped. For [empty category, voice, category with text "b1", text "t"] the result is "b1";
    // with no match the selection stays empty.
    for (const Channel &c : m_channels) {
        if (!isTopLevel(c))
            continue;
        if (c.kind == ChannelKind::Text)
            return setSelectedChannel(c.id);
        if (c.kind == ChannelKind::Category && firstTextChild.contains(c.id))
            return setSelectedChannel(firstTextChild.value(c.id));
    }
}

// --- Navigation ---

void Communities::clickCommunity(const QString &id)
{
    // Clicking the shown community does nothing; otherwise selecting runs under the action runner,
    // so busy and error text cover the load.
    if (!ready() || id == m_selectedId)
        return;
    runAction({}, [this, id](QObject *, Done done) { selectCommunity(id, std::move(done)); });
}

void Communities::clickChannel(const QString &id)
{
    // An unknown id does nothing. Text selects and closes the drawer, voice raises joinVoice, and
    // anything else folds or unfolds.
    for (const Channel &c : m_channels) {
        if (c.id != id)
            continue;
        if (c.kind == ChannelKind::Text) {
            setSelectedChannel(id);
            setDrawerOpen(false);
        } else if (c.kind == ChannelKind::Voice) {
            emit joinVoice(c);
            setDrawerOpen(false);
        } else {
            toggleCategory(id);
        }
        return;
    }
}

void Communities::toggleCategory(const QString &id)
{
    if (m_collapsed.contains(id))
        m_collapsed.remove(id);
    else
        m_collapsed.insert(id);
    rebuildChannelTree();
}

void Communities::channelRead(const QString &channelId)
{
    for (Channel &c : m_channels) {
        // Only a channel still marked unread changes; the rebuilt tree drops the mark and the chat
        // view gets the updated record.
        if (c.id == channelId && c.unread) {
            c.unread = false;
            rebuildChannelTree();
            followOpenChannel();
            return;
        }
    }
}

// --- Dialog switch ---

void Communities::setOpenDialog(const QString &dialog)
{
    if (m_openDialog == dialog)
        return;
    m_openDialog = dialog;
    emit openDialogChanged();
}

void Communities::openDialogNamed(const QString &dialog, const QString &section)
{
    static const QStringList known{QStringLiteral("create"), QStringLiteral("join"), QStringLiteral("channel"),
                                   QStringLiteral("community")};
    // Unknown dialog names are ignored.
    if (!known.contains(dialog))
        return;
    const bool community = dialog == QLatin1String("community");
    // The channel and community dialogs need a selected community.
    if ((community || dialog == QLatin1String("channel")) && !hasCommunity())
        return;
    // Opening any dialog clears the former error, form mark and menu.
    setError({});
    setFormCheck({}, {});
    setMenuOpen(false);
    rules::Section s;
    // An invalid key, or the section already shown, leaves the section unchanged.
    if (!section.isEmpty() && rules::sectionFromKey(section, &s) && s != m_section) {
        m_section = s;
        emit sectionChanged();
    }
    // The settings form is refilled from the selected community each time this dialog opens,
    // dropping unsaved edits.
    if (community)
        resetSettingsForm();
    setOpenDialog(dialog);
}

void Communities::openSettingsOrAbout()
{
    // Users who can manage open the overview section, others the members section.
    openCommunityDialog(canManage() ? QStringLiteral("overview") : QStringLiteral("members"));
}

void Communities::chooseSection(const QString &section)
{
    rules::Section s;
    // Unknown keys and the current section emit nothing.
    if (!rules::sectionFromKey(section, &s) || s == m_section)
        return;
    m_section = s;
    emit sectionChanged();
}

void Communities::closeDialog()
{
    // Closing clears the error and form mark so the next dialog opens clean.
    setError({});
    setFormCheck({}, {});
    setOpenDialog({});
}

} // namespace lumetra
