#pragma once
// Who may do what in a community, by role rank (the rank rules themselves are with the
// Rights value): labels, the member rows' controls and the community dialog's sections.

#include "client/records.h"
#include "client/rights.h"

#include <QList>
#include <QString>

namespace lumetra::rules {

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
