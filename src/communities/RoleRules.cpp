/*
 * Derives labels, member-row controls, assignable roles and the dialog sections a viewer may open
 * from integer role ranks. An enum value not in the switches falls back to member wording, to the
 * members key, or to "not allowed".
 */
#include "RoleRules.h"

namespace lumetra::rules {

QString roleLabel(Role role)
{
    switch (role) {
    case Role::Owner: return QStringLiteral("Владелец");
    case Role::Administrator: return QStringLiteral("Администратор");
    case Role::Moderator: return QStringLiteral("Модератор");
    case Role::Member: break;
    }
    return QStringLiteral("Участник");
}

QString groupHeading(Role role)
{
    switch (role) {
    case Role::Owner: return QStringLiteral("Владелец");
    case Role::Administrator: return QStringLiteral("Администраторы");
    case Role::Moderator: return QStringLiteral("Модераторы");
    case Role::Member: break;
    }
    return QStringLiteral("Участники");
}

QList<Role> rolesInOrder()
{
    return {Role::Owner, Role::Administrator, Role::Moderator, Role::Member};
}

MemberControls memberControls(int viewerRank, int memberRank, bool ownRow)
{
    MemberControls c;
    // A row is manageable only for someone else of strictly lower rank, and only by a viewer of
    // rank 1 or more; e.g. viewer 2 over member 1 is manageable, viewer 2 over member 2 is not.
    c.manageable = !ownRow && viewerRank >= 1 && viewerRank > memberRank;
    if (!c.manageable)
        return c;
    // Rank 1 gets kick and a badge only; rank 2 adds the chooser and ban; only rank 3 may
    // transfer.
    c.roleChooser = viewerRank >= 2;
    c.roleBadge = !c.roleChooser;
    c.kick = true;
    c.ban = viewerRank >= 2;
    c.transfer = viewerRank == 3;
    return c;
}

QList<Role> assignableRoles(int viewerRank)
{
    QList<Role> out;
    // Strictly below the viewer's rank, so a viewer never offers a role ranked equal to their own.
    for (Role r : rolesInOrder())
        if (roleRank(r) < viewerRank)
            out.append(r);
    return out;
}

QString sectionKey(Section s)
{
    switch (s) {
    case Section::Overview: return QStringLiteral("overview");
    case Section::Invites: return QStringLiteral("invites");
    case Section::Members: return QStringLiteral("members");
    case Section::Bans: return QStringLiteral("bans");
    }
    return QStringLiteral("members");
}

bool sectionFromKey(const QString &key, Section *out)
{
    // On no match `out` is left untouched and false is returned.
    for (Section s : {Section::Overview, Section::Invites, Section::Members, Section::Bans}) {
        if (sectionKey(s) == key) {
            *out = s;
            return true;
        }
    }
    return false;
}

bool sectionAllowed(Section s, int rank)
{
    switch (s) {
    case Section::Overview: return rank >= 2;
    case Section::Invites: return rank >= 1;
    case Section::Members: return rank >= 0;
    case Section::Bans: return rank >= 2;
    }
    return false;
}

Section effectiveSection(Section chosen, int rank)
{
    return sectionAllowed(chosen, rank) ? chosen : Section::Members;
}

} // namespace lumetra::rules
