#pragma once
// Who may do what in a community, as a comparison of role ranks (owner 3, administrator 2,
// moderator 1, member 0; -1 when no community is selected). These rules decide which
// controls exist; the service decides what it accepts.

#include "client/records.h"

#include <QList>
#include <QString>

namespace lumetra::rules {

inline constexpr int NoRank = -1;

inline bool canInvite(int rank) { return rank >= 1; }
inline bool canModerate(int rank) { return rank >= 1; }
inline bool canManageCommunity(int rank) { return rank >= 2; } // settings, channels, bans
inline bool isOwner(int rank) { return rank == 3; }
// The owner deletes; everyone else leaves.
inline bool canDelete(int rank) { return rank == 3; }
inline bool canLeave(int rank) { return rank >= 0 && rank != 3; }

// "Владелец", "Администратор", "Модератор", "Участник".
QString roleLabel(Role role);
// "Владелец", "Администраторы", "Модераторы", "Участники".
QString groupHeading(Role role);
// owner, administrator, moderator, member: the order of the groups and of the chooser.
QList<Role> rolesInOrder();

// The controls of one row of the members section.
struct MemberControls
{
    bool manageable = false;  // viewer rank 1 or more and above the member's
    bool roleChooser = false; // rank 2 and up, on a manageable row
    bool roleBadge = true;    // every row without a chooser
    bool kick = false;
    bool ban = false;
    bool transfer = false;
    bool operator==(const MemberControls &) const = default;
};
MemberControls memberControls(int viewerRank, int memberRank, bool ownRow);

// The roles a viewer may give: those ranked below the viewer's own, in chooser order.
QList<Role> assignableRoles(int viewerRank);

// The sections of the community dialog.
enum class Section { Overview, Invites, Members, Bans };
QString sectionKey(Section s); // "overview", "invites", "members", "bans"
bool sectionFromKey(const QString &key, Section *out);
bool sectionAllowed(Section s, int rank);
// The section shown: the chosen one when the rank allows it, else members.
Section effectiveSection(Section chosen, int rank);

} // namespace lumetra::rules
