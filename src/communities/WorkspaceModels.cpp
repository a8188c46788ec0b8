/*
 * Builds the row lists the workspace's keyed models show and maps each row to the roles the views
 * read. Client records go through a build or set function into plain row structs, setRows diffs
 * those against the rows on screen, and data() reads the fields back by role, so each row's
 * operator== decides which rows report a change. Voice presence is grouped by channel once and
 * copied into the voice rows of the channel tree.
 */
#include "WorkspaceModels.h"

#include "Avatar.h"

namespace lumetra {

namespace {
// Field-by-field comparison that depends on order, used so channel-row equality can include
// presence; the same people in another order count as a change.
bool samePresence(const QList<VoicePresenceEntry> &a, const QList<VoicePresenceEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const auto &x = a.at(i), &y = b.at(i);
        if (x.id != y.id || x.displayName != y.displayName || x.megaAdmin != y.megaAdmin || x.channelId != y.channelId)
            return false;
    }
    return true;
}

// Compares id, display name, username, role and the mega-admin flag only, which are exactly the
// member fields MemberRowsModel::data reads.
bool sameMember(const Member &a, const Member &b)
{
    return a.id == b.id && a.displayName == b.displayName && a.username == b.username && a.role == b.role
        && a.megaAdmin == b.megaAdmin;
}

// A channel with no parent id and one with an empty parent id both count as top level.
bool isTopLevel(const Channel &c) { return !c.parentId || c.parentId->isEmpty(); }
} // namespace

PresenceMap groupPresence(const QList<VoicePresenceEntry> &entries)
{
    PresenceMap map;
    // Entries keep their input order within each channel, and only channels that appear in the
    // input get a key.
    for (const VoicePresenceEntry &e : entries)
        map[e.channelId].append(e);
    return map;
}

QVariantList presenceToVariant(const QList<VoicePresenceEntry> &entries)
{
    QVariantList out;
    out.reserve(entries.size());
    // One map per person, so a view can bind each entry's fields by name.
    for (const VoicePresenceEntry &e : entries)
        out.append(QVariantMap{{QStringLiteral("id"), e.id},
                               {QStringLiteral("display_name"), e.displayName},
                               {QStringLiteral("mega_admin"), e.megaAdmin},
                               {QStringLiteral("channel_id"), e.channelId}});
    return out;
}

// --- Community rail ---

void CommunityListModel::setCommunities(const QList<Community> &communities)
{
    // setRows drops repeated ids and keeps the first.
    QList<CommunityRow> rows;
    rows.reserve(communities.size());
    for (const Community &c : communities)
        rows.append({c.id, c.name, c.description, c.role});
    setRows(rows);
}

QVariant CommunityListModel::data(const QModelIndex &index, int role) const
{
    const CommunityRow *r = rowAt(index);
    if (!r)
        return {};
    switch (role) {
    case IdRole: return r->id;
    case Qt::DisplayRole:
    case NameRole: return r->name;
    case DescriptionRole: return r->description;
    // Initials and tone are computed at read time from the name and the id.
    case InitialsRole: return initials(r->name, 2);
    case ToneRole: return toneIndex(r->id);
    // Views get the numeric rank, which is the value the rule functions compare.
    case RoleRankRole: return roleRank(r->role);
    }
    return {};
}

QHash<int, QByteArray> CommunityListModel::roleNames() const
{
    return {{IdRole, "communityId"}, {NameRole, "name"}, {DescriptionRole, "description"},
            {InitialsRole, "initials"}, {ToneRole, "tone"}, {RoleRankRole, "roleRank"}};
}

// --- Channel tree ---

bool ChannelRow::operator==(const ChannelRow &o) const
{
    // Selection, unread, folding and presence all take part in equality, so a selection move or a
    // voice join is reported as dataChanged on the affected rows only.
    return id == o.id && name == o.name && description == o.description && kind == o.kind
        && parentId == o.parentId && position == o.position && depth == o.depth && folded == o.folded
        && selected == o.selected && unread == o.unread && samePresence(presence, o.presence);
}

QList<ChannelRow> buildChannelRows(const QList<Channel> &channels, const QSet<QString> &collapsed,
                                   const QString &selectedChannelId, const PresenceMap &presence)
{
    // Children are indexed by parent id first, so each category finds its channels in list order.
    // Children of a non-category item or of an unknown id are never visited.
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const Channel &c = channels.at(i);
        if (!isTopLevel(c))
            children[*c.parentId].append(i);
    }

    auto rowOf = [&](const Channel &c, int depth) {
        ChannelRow r;
        r.id = c.id;
        r.name = c.name;
        r.description = c.description;
        r.kind = c.kind;
        r.parentId = c.parentId.value_or(QString());
        r.position = c.position;
        r.depth = depth;
        // An empty selected id means no row is selected.
        r.selected = !selectedChannelId.isEmpty() && c.id == selectedChannelId;
        r.unread = c.unread;
        // Only voice rows carry presence; a map entry for a text channel is ignored.
        if (c.kind == ChannelKind::Voice)
            r.presence = presence.value(c.id);
        return r;
    };

    QList<ChannelRow> rows;
    rows.reserve(channels.size());
    for (const Channel &c : channels) {
        if (!isTopLevel(c))
            continue;
        ChannelRow row = rowOf(c, 0);
        // Non-category top-level items never get children or a folded flag.
        if (c.kind != ChannelKind::Category) {
            rows.append(std::move(row));
            continue;
        }
        row.folded = collapsed.contains(c.id);
        const bool folded = row.folded;
        rows.append(std::move(row));
        for (qsizetype i : children.value(c.id)) {
            ChannelRow child = rowOf(channels.at(i), 1);
            // A folded category keeps any child that is selected, unread or present in the
            // presence map. E.g. a folded category with three children where only the second is
            // unread yields the category row and that child.
            if (folded && !child.selected && !child.unread && !presence.contains(child.id))
                continue;
            rows.append(std::move(child));
        }
    }
    return rows;
}

QVariant ChannelTreeModel::data(const QModelIndex &index, int role) const
{
    const ChannelRow *r = rowAt(index);
    if (!r)
        return {};
    switch (role) {
    case IdRole: return r->id;
    case Qt::DisplayRole:
    case NameRole: return r->name;
    case DescriptionRole: return r->description;
    case KindRole: return channelKindName(r->kind);
    case ParentIdRole: return r->parentId;
    case PositionRole: return r->position;
    case DepthRole: return r->depth;
    case FoldedRole: return r->folded;
    case SelectedRole: return r->selected;
    case UnreadRole: return r->unread;
    // Presence is converted to variants on each read, so QML reads each entry's fields by name.
    case PresenceRole: return presenceToVariant(r->presence);
    case OccupiedRole: return !r->presence.isEmpty();
    }
    return {};
}

QHash<int, QByteArray> ChannelTreeModel::roleNames() const
{
    return {{IdRole, "channelId"}, {NameRole, "name"}, {DescriptionRole, "description"}, {KindRole, "kind"},
            {ParentIdRole, "parentId"}, {PositionRole, "position"}, {DepthRole, "depth"},
            {FoldedRole, "folded"}, {SelectedRole, "selected"}, {UnreadRole, "unread"},
            {PresenceRole, "presence"}, {OccupiedRole, "occupied"}};
}

// --- Members panel ---

QList<MemberGroupRow> buildMemberGroups(const QList<Member> &members)
{
    QList<MemberGroupRow> rows;
    // Four extra slots for the headings, at most one per role.
    rows.reserve(members.size() + 4);
    for (Role role : rules::rolesInOrder()) {
        qsizetype count = 0;
        // Members are counted before the heading is built so its text carries the total; a role
        // with no members gets no heading at all.
        for (const Member &m : members)
            count += m.role == role;
        if (count == 0)
            continue;
        MemberGroupRow heading;
        heading.heading = true;
        heading.id = roleName(role);
        heading.role = role;
        heading.text = rules::groupHeading(role) + QStringLiteral(" — ") + QString::number(count);
        // The h: and m: prefixes keep a heading key from colliding with a member whose id equals a
        // role name.
        heading.rowKey = QStringLiteral("h:") + heading.id;
        rows.append(heading);
        for (const Member &m : members) {
            if (m.role != role)
                continue;
            rows.append({false, m.id, m.displayName, m.username, m.role, m.megaAdmin, QStringLiteral("m:") + m.id});
        }
    }
    return rows;
}

QVariant MemberGroupsModel::data(const QModelIndex &index, int role) const
{
    const MemberGroupRow *r = rowAt(index);
    if (!r)
        return {};
    switch (role) {
    case HeadingRole: return r->heading;
    case IdRole: return r->id;
    case Qt::DisplayRole:
    case TextRole: return r->text;
    case UsernameRole: return r->username;
    case RoleNameRole: return roleName(r->role);
    case MegaAdminRole: return r->megaAdmin;
    // Headings also carry a role, so the owner flag is set only on a member row.
    case OwnerRole: return !r->heading && r->role == Role::Owner;
    }
    return {};
}

QHash<int, QByteArray> MemberGroupsModel::roleNames() const
{
    return {{HeadingRole, "heading"}, {IdRole, "memberId"}, {TextRole, "text"}, {UsernameRole, "username"},
            {RoleNameRole, "role"}, {MegaAdminRole, "megaAdmin"}, {OwnerRole, "owner"}};
}

// --- Members section ---

bool MemberRow::operator==(const MemberRow &o) const
{
    // Goes through sameMember, so only the shown member fields plus own, controls and choices
    // decide a change.
    return sameMember(member, o.member) && own == o.own && controls == o.controls && choices == o.choices;
}

QList<MemberRow> buildMemberRows(const QList<Member> &members, const QString &ownId, int viewerRank)
{
    QList<MemberRow> rows;
    rows.reserve(members.size());
    // The chooser list depends only on the viewer's rank, so it is computed once and copied into
    // each row that has a chooser.
    const QList<Role> choices = rules::assignableRoles(viewerRank);
    for (const Member &m : members) {
        MemberRow r;
        r.member = m;
        // An empty own id matches no one, so no row is marked own.
        r.own = !ownId.isEmpty() && m.id == ownId;
        r.controls = rules::memberControls(viewerRank, roleRank(m.role), r.own);
        // Rows without a chooser keep an empty choices list.
        if (r.controls.roleChooser)
            r.choices = choices;
        rows.append(std::move(r));
    }
    return rows;
}

QVariant MemberRowsModel::data(const QModelIndex &index, int role) const
{
    const MemberRow *r = rowAt(index);
    if (!r)
        return {};
    const Member &m = r->member;
    switch (role) {
    case IdRole: return m.id;
    case Qt::DisplayRole:
    case DisplayNameRole: return m.displayName;
    case UsernameRole: return m.username;
    case RoleNameRole: return roleName(m.role);
    case RoleLabelRole: return rules::roleLabel(m.role);
    case MegaAdminRole: return m.megaAdmin;
    case OwnRole: return r->own;
    case ManageableRole: return r->controls.manageable;
    case RoleChooserRole: return r->controls.roleChooser;
    case RoleBadgeRole: return r->controls.roleBadge;
    case KickRole: return r->controls.kick;
    case BanRole: return r->controls.ban;
    case TransferRole: return r->controls.transfer;
    case ChoicesRole: {
        QStringList names;
        for (Role c : r->choices)
            names << roleName(c);
        return names;
    }
    case ChoiceLabelsRole: {
        QStringList labels;
        for (Role c : r->choices)
            labels << rules::roleLabel(c);
        return labels;
    }
    // Position of the member's role among the choices, or -1 when the role is not among them, as
    // on every row without a chooser.
    case CurrentChoiceRole: return int(r->choices.indexOf(m.role));
    case OwnerRole: return m.role == Role::Owner;
    }
    return {};
}

QHash<int, QByteArray> MemberRowsModel::roleNames() const
{
    return {{IdRole, "memberId"}, {DisplayNameRole, "displayName"}, {UsernameRole, "username"},
            {RoleNameRole, "role"}, {RoleLabelRole, "roleLabel"}, {MegaAdminRole, "megaAdmin"},
            {OwnRole, "own"}, {ManageableRole, "manageable"}, {RoleChooserRole, "roleChooser"},
            {RoleBadgeRole, "roleBadge"}, {KickRole, "canKick"}, {BanRole, "canBan"},
            {TransferRole, "canTransfer"}, {ChoicesRole, "choices"}, {ChoiceLabelsRole, "choiceLabels"},
            {CurrentChoiceRole, "currentChoice"}, {OwnerRole, "owner"}};
}

// --- Ban list ---

void BanListModel::setBans(const QList<BannedUser> &bans)
{
    QList<BanRow> rows;
    rows.reserve(bans.size());
    for (const BannedUser &b : bans)
        rows.append({b.id, b.displayName});
    setRows(rows);
}

QVariant BanListModel::data(const QModelIndex &index, int role) const
{
    const BanRow *r = rowAt(index);
    if (!r)
        return {};
    switch (role) {
    case IdRole: return r->id;
    case Qt::DisplayRole:
    case DisplayNameRole: return r->displayName;
    }
    return {};
}

QHash<int, QByteArray> BanListModel::roleNames() const
{
    return {{IdRole, "banId"}, {DisplayNameRole, "displayName"}};
}

} // namespace lumetra
