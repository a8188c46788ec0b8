#pragma once
// The signed-in user's role in one community and what it allows, as a value the
// controllers hand on and views bind to (`rights.canManage`). The rules compare role
// ranks: owner 3, administrator 2, moderator 1, member 0; -1 outside any community.
// They decide which controls exist; the service decides what it accepts.

#include "client/records.h"

#include <QObject>
#include <QString>
#include <optional>

namespace lumetra {

namespace rules {
inline constexpr int NoRank = -1;

inline bool canInvite(int rank) { return rank >= 1; }
inline bool canModerate(int rank) { return rank >= 1; }
inline bool canManageCommunity(int rank) { return rank >= 2; } // settings, channels, bans
inline bool isOwner(int rank) { return rank == 3; }
// The owner deletes; everyone else leaves.
inline bool canDelete(int rank) { return rank == 3; }
inline bool canLeave(int rank) { return rank >= 0 && rank != 3; }
} // namespace rules

struct Rights
{
    Q_GADGET
    Q_PROPERTY(int rank READ rank)
    Q_PROPERTY(QString role READ roleText)
    Q_PROPERTY(bool canModerate READ canModerate)
    Q_PROPERTY(bool canInvite READ canInvite)
    Q_PROPERTY(bool canManage READ canManage)
    Q_PROPERTY(bool isOwner READ isOwner)
public:
    // None outside any community.
    std::optional<Role> role;

    int rank() const { return role ? roleRank(*role) : rules::NoRank; }
    // "owner", "administrator", "moderator", "member"; empty outside any community.
    QString roleText() const { return role ? roleName(*role) : QString(); }
    // Deletes others' messages, kicks and bans members ranked lower.
    bool canModerate() const { return rules::canModerate(rank()); }
    bool canInvite() const { return rules::canInvite(rank()); }
    // The community's settings, channels and bans.
    bool canManage() const { return rules::canManageCommunity(rank()); }
    bool isOwner() const { return rules::isOwner(rank()); }
    bool operator==(const Rights &) const = default;
};

} // namespace lumetra
