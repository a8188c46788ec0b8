/*
 * Builds the lists of invite lifetimes and use limits, the labels shown for them, and the link for
 * an invite code.
 */
#include "InviteOptions.h"

namespace lumetra::invites {

QList<int> lifetimeChoices() { return {1, 6, 12, 24, 72, 168}; }
QList<int> usesChoices() { return {1, 5, 10, 25, 100, 1000}; }

QString lifetimeLabel(int hours)
{
    if (hours == 1)
        return QStringLiteral("1 час");
    if (hours < 24)
        return QString::number(hours) + QStringLiteral(" часов");
    if (hours == 24)
        return QStringLiteral("1 сутки");
    // Lifetimes past one day are shown in whole days, e.g. 72 gives 3; only 168 takes the other
    // plural ending.
    const int days = hours / 24;
    return QString::number(days) + (hours == 168 ? QStringLiteral(" дней") : QStringLiteral(" суток"));
}

QString usesLabel(int uses)
{
    return uses == 1 ? QStringLiteral("Один вход") : QString::number(uses);
}

QString inviteLink(const QString &code) { return QStringLiteral("lumetra://invite/") + code; }

} // namespace lumetra::invites
