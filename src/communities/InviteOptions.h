#pragma once
// The choices of the invites section: how long an invite lasts and how often it may be
// used, with the labels shown for them.

#include <QList>
#include <QString>

namespace lumetra::invites {

inline constexpr int DefaultHours = 24;
inline constexpr int DefaultUses = 1;

// 1, 6, 12, 24, 72, 168
QList<int> lifetimeChoices();
// 1, 5, 10, 25, 100, 1000
QList<int> usesChoices();

// "1 час", "6 часов", "1 сутки", "3 суток", "7 дней".
QString lifetimeLabel(int hours);
// "Один вход", else the number.
QString usesLabel(int uses);

// "lumetra://invite/" followed by the code.
QString inviteLink(const QString &code);

} // namespace lumetra::invites
