#pragma once
// The lists the workspace shows, each as a keyed list model (see KeyedRowsModel): the
// community rail, the channel tree, the members panel grouped by role, the members section
// of the community dialog with each row's controls, and the ban list. The row builders
// are plain functions so the rules can be checked without a view.

#include "KeyedRowsModel.h"
#include "RoleRules.h"
#include "client/records.h"

#include <QHash>
#include <QSet>
#include <QVariantList>

namespace lumetra {

// Channel id to the people in that voice channel, in the service's order. Only channels
// with at least one person have an entry.
using PresenceMap = QHash<QString, QList<VoicePresenceEntry>>;
PresenceMap groupPresence(const QList<VoicePresenceEntry> &entries);

// --- Community rail ---

struct CommunityRow
{
    QString id;
    QString name;
    QString description;
    Role role = Role::Member;
    const QString &key() const { return id; }
    bool operator==(const CommunityRow &) const = default;
};

class CommunityListModel final : public KeyedRowsModel<CommunityRow>
{
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, NameRole, DescriptionRole, InitialsRole, ToneRole, RoleRankRole };
    using KeyedRowsModel::KeyedRowsModel;
    void setCommunities(const QList<Community> &communities);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// --- Channel tree ---

struct ChannelRow
{
    QString id;
    QString name;
    QString description;
    ChannelKind kind = ChannelKind::Text;
    QString parentId;
    int position = 0;
    int depth = 0;        // 0 top level, 1 inside a category
    bool folded = false;  // a category row whose children are folded
    bool selected = false;
    bool unread = false;
    QList<VoicePresenceEntry> presence; // voice rows: who is in the channel
    const QString &key() const { return id; }
    bool operator==(const ChannelRow &o) const;
};

// The rows of the sidebar's channel tree, top to bottom: each top-level item in list
// order, and under each category its children in list order. While a category is folded
// only those children stay that are selected, unread or occupied. Channels whose parent
// names no listed category are left out.
QList<ChannelRow> buildChannelRows(const QList<Channel> &channels, const QSet<QString> &collapsed,
                                   const QString &selectedChannelId, const PresenceMap &presence);

class ChannelTreeModel final : public KeyedRowsModel<ChannelRow>
{
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole + 1, NameRole, DescriptionRole, KindRole, ParentIdRole, PositionRole,
        DepthRole, FoldedRole, SelectedRole, UnreadRole, PresenceRole, OccupiedRole
    };
    using KeyedRowsModel::KeyedRowsModel;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// --- Members panel (grouped) ---

struct MemberGroupRow
{
    bool heading = false;
    QString id;          // member id; the role name for a heading
    QString text;        // heading: "Модераторы — 2"; member: display name
    QString username;
    Role role = Role::Member;
    bool megaAdmin = false;
    QString rowKey; // "h:" and the role for a heading, "m:" and the id for a member
    const QString &key() const { return rowKey; }
    bool operator==(const MemberGroupRow &) const = default;
};

// For owner, administrator, moderator, member in this order: a heading "<group> — <n>"
// and the members of that role in list order; empty groups are left out.
QList<MemberGroupRow> buildMemberGroups(const QList<Member> &members);

class MemberGroupsModel final : public KeyedRowsModel<MemberGroupRow>
{
    Q_OBJECT
public:
    enum Roles { HeadingRole = Qt::UserRole + 1, IdRole, TextRole, UsernameRole, RoleNameRole, MegaAdminRole, OwnerRole };
    using KeyedRowsModel::KeyedRowsModel;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// --- Members section of the community dialog ---

struct MemberRow
{
    Member member;
    bool own = false;
    rules::MemberControls controls;
    QList<Role> choices; // roles the chooser offers
    const QString &key() const { return member.id; }
    bool operator==(const MemberRow &o) const;
};

QList<MemberRow> buildMemberRows(const QList<Member> &members, const QString &ownId, int viewerRank);

class MemberRowsModel final : public KeyedRowsModel<MemberRow>
{
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole + 1, DisplayNameRole, UsernameRole, RoleNameRole, RoleLabelRole, MegaAdminRole,
        OwnRole, ManageableRole, RoleChooserRole, RoleBadgeRole, KickRole, BanRole, TransferRole,
        ChoicesRole, ChoiceLabelsRole, CurrentChoiceRole, OwnerRole
    };
    using KeyedRowsModel::KeyedRowsModel;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// --- Ban list ---

struct BanRow
{
    QString id;
    QString displayName;
    const QString &key() const { return id; }
    bool operator==(const BanRow &) const = default;
};

class BanListModel final : public KeyedRowsModel<BanRow>
{
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole + 1, DisplayNameRole };
    using KeyedRowsModel::KeyedRowsModel;
    void setBans(const QList<BannedUser> &bans);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

QVariantList presenceToVariant(const QList<VoicePresenceEntry> &entries);

} // namespace lumetra
