#pragma once

// The rules that turn a loaded message list into what the history shows: day dividers,
// the new-messages divider, author grouping, the Russian time forms and the scroll
// adjustment after a change. All of them are pure functions of their inputs, so they can
// be checked as tables and measured without a window.

#include "client/records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace lumetra::chat {

// Two messages of one author closer than this (strictly) are grouped.
inline constexpr qint64 kGroupingSeconds = 300;

// How one message is shown relative to the entry above it.
struct DisplayEntry
{
    QDate day;                   // local calendar date of created_at
    bool newDay = false;         // a day divider precedes the entry
    bool newMessages = false;    // the "Новые сообщения" divider precedes the entry
    bool grouped = false;        // no avatar and name line
    bool operator==(const DisplayEntry &) const = default;
};

struct DisplayInput
{
    QString userId;                          // the signed-in user
    std::optional<MessageId> unreadBoundary; // none until the first load without search
    bool searchActive = false;
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// Entries for `newestFirst` (the model's order), returned in the same order; each entry
// is compared with the next older one, which is shown just above it.
QList<DisplayEntry> computeDisplay(const QList<Message> &newestFirst, const DisplayInput &input);

// Russian time forms in one zone, relative to one "today".
class TimeForms
{
public:
    TimeForms(QTimeZone zone, QDate today);
    // The forms for now in the system's zone.
    static TimeForms current();

    QDate dayOf(const QDateTime &when) const;
    // "Сегодня", "Вчера" or the long date ("5 декабря 2026 г.").
    QString dayLabel(QDate day) const;
    // "Сегодня в 14:05", "Вчера в 09:30", "5 декабря 2026 г., 14:05".
    QString metaForm(const QDateTime &when) const;
    // "14:05"
    QString shortTime(const QDateTime &when) const;
    // "суббота, 5 декабря 2026 г. 14:05"
    QString fullForm(const QDateTime &when) const;

    const QTimeZone &zone() const { return m_zone; }
    QDate today() const { return m_today; }

private:
    QTimeZone m_zone;
    QDate m_today;
    QLocale m_locale;
};

// Composer counter: shown past 1800 UTF-16 units, 2000 minus the length; error style at 2000.
inline constexpr int kMessageLimit = 2000;
inline constexpr int kCounterThreshold = 1800;
struct ComposerCounter
{
    bool visible = false;
    int remaining = kMessageLimit;
    bool error = false;
};
ComposerCounter composerCounter(const QString &draft);

// Measurements of the history's scroll area in top-down coordinates: `offset` is the
// distance from the top of the content to the top of the visible area.
struct ScrollMeasure
{
    double offset = 0;
    double contentHeight = 0;
    double viewportHeight = 0;
    double distanceToBottom() const { return contentHeight - (offset + viewportHeight); }
};

// What changed in the shown list, known to the view before it redraws.
struct ListChange
{
    bool searchChanged = false;
    bool searchActive = false;   // after the change
    bool previousEmpty = false;
    bool olderAdded = false;     // the previous first entry is still shown but no longer first
};

// Within this distance of the end of the content the view follows new messages.
inline constexpr double kFollowBottomPx = 64;

// The new offset after a change, or nothing to leave the position alone. `before` is
// measured before the change, `newContentHeight` after the redraw.
std::optional<double> scrollAfterChange(const ListChange &change, const ScrollMeasure &before,
                                        double newContentHeight);

// Whether the list change means "older messages were added above": the previous list was
// not empty, its oldest entry is no longer the oldest, and it is still in the list.
bool olderMessagesAdded(const QList<MessageId> &previousNewestFirst,
                        const QList<MessageId> &currentNewestFirst);

} // namespace lumetra::chat
