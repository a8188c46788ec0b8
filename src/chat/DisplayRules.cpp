/*
 * Computes how each loaded message is shown: its local day, whether a day divider or the
 * new-messages divider comes before it, and whether it groups under the message above. LocalDays
 * caches one zone offset for each stretch between transitions, so walking a sorted history rarely
 * queries the zone. TimeForms turns instants into Russian labels against a fixed today. The
 * counter and scroll helpers are plain arithmetic over their arguments.
 */
#include "DisplayRules.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

namespace lumetra::chat {

namespace {
QDate localDay(const QDateTime &when, const QTimeZone &zone)
{
    return when.toTimeZone(zone).date();
}

// Local calendar dates of many instants in one zone. The zone's offset is looked up once
// per stretch between two transitions, which makes a sorted history cheap to walk.
class LocalDays
{
public:
    explicit LocalDays(const QTimeZone &zone) : m_zone(zone), m_transitions(zone.hasTransitions()) {}

    QDate dayOf(const QDateTime &when)
    {
        // Zones without transitions, and invalid times, take the plain conversion on every call.
        if (!m_transitions || !when.isValid())
            return localDay(when, m_zone);
        const qint64 ms = when.toMSecsSinceEpoch();
        // m_from and m_until start equal, so the first call always does a lookup; later calls
        // within the same stretch reuse the cached offset.
        if (ms < m_from || ms >= m_until)
            lookUp(when, ms);
        const qint64 local = ms + m_offsetMs;
        // Floor division, so instants before the epoch fall on the earlier day: a local value of
        // -1 ms gives days = -1, which is 1969-12-31.
        const qint64 days = local >= 0 ? local / kDayMs : -((-local + kDayMs - 1) / kDayMs);
        return QDate::fromJulianDay(kEpochJulianDay + days);
    }

private:
    static constexpr qint64 kDayMs = 86'400'000;
    static constexpr qint64 kEpochJulianDay = 2'440'588; // 1970-01-01

    void lookUp(const QDateTime &when, qint64 ms)
    {
        m_offsetMs = qint64(m_zone.offsetFromUtc(when)) * 1000;
        // Asking from when plus 1 ms makes a transition exactly at when count as the start of its
        // stretch, which matches the half-open range checked in dayOf.
        const QTimeZone::OffsetData previous = m_zone.previousTransition(when.addMSecs(1));
        const QTimeZone::OffsetData next = m_zone.nextTransition(when);
        m_from = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        m_until = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        if (m_from > ms || m_until <= ms) // inconsistent zone data: do not cache
            m_from = m_until = ms;
    }

    const QTimeZone &m_zone;
    bool m_transitions;
    qint64 m_offsetMs = 0;
    qint64 m_from = 0;
    qint64 m_until = 0;
};
} // namespace

QList<DisplayEntry> computeDisplay(const QList<Message> &newestFirst, const DisplayInput &input)
{
    const qsizetype n = newestFirst.size();
    QList<DisplayEntry> entries(n);
    const bool dividerPossible = !input.searchActive && input.unreadBoundary.has_value();
    bool dividerPlaced = false;
    LocalDays days(input.zone);
    // Walk from the oldest (last) to the newest (first): each entry looks at the one
    // shown above it, which is the next older message.
    for (qsizetype i = n - 1; i >= 0; --i) {
        const Message &m = newestFirst.at(i);
        DisplayEntry &e = entries[i];
        e.day = days.dayOf(m.createdAt);
        const bool hasPrevious = i + 1 < n;
        e.newDay = !hasPrevious || entries.at(i + 1).day != e.day;
        // Walking from the oldest, the first message newer than the boundary and not written by
        // the user gets the divider; dividerPlaced skips every later one.
        if (dividerPossible && !dividerPlaced && m.id > *input.unreadBoundary
            && m.authorId != input.userId) {
            e.newMessages = true;
            dividerPlaced = true;
        }
        // A message groups only under the same author within strictly 300 s, with no divider in
        // between and no quoted reply of its own; for example, 299 s apart groups and 300 s apart
        // does not.
        if (hasPrevious && !e.newDay && !e.newMessages && !m.replyTo.has_value()) {
            const Message &previous = newestFirst.at(i + 1);
            e.grouped = previous.authorId == m.authorId
                && previous.createdAt.secsTo(m.createdAt) < kGroupingSeconds;
        }
    }
    return entries;
}

TimeForms::TimeForms(QTimeZone zone, QDate today)
    : m_zone(std::move(zone)), m_today(today), m_locale(QLocale::Russian, QLocale::Russia)
{
}

TimeForms TimeForms::current()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return TimeForms(zone, QDateTime::currentDateTime().toTimeZone(zone).date());
}

QDate TimeForms::dayOf(const QDateTime &when) const
{
    return localDay(when, m_zone);
}

QString TimeForms::dayLabel(QDate day) const
{
    if (day == m_today)
        return QStringLiteral("Сегодня");
    if (day == m_today.addDays(-1))
        return QStringLiteral("Вчера");
    return m_locale.toString(day, QStringLiteral("d MMMM yyyy 'г.'"));
}

QString TimeForms::metaForm(const QDateTime &when) const
{
    const QDate day = dayOf(when);
    const QString label = dayLabel(day);
    // Relative labels join the time with "в"; long dates join it with a comma.
    if (day == m_today || day == m_today.addDays(-1))
        return label + QStringLiteral(" в ") + shortTime(when);
    return label + QStringLiteral(", ") + shortTime(when);
}

QString TimeForms::shortTime(const QDateTime &when) const
{
    return m_locale.toString(when.toTimeZone(m_zone).time(), QStringLiteral("HH:mm"));
}

QString TimeForms::fullForm(const QDateTime &when) const
{
    return m_locale.toString(when.toTimeZone(m_zone), QStringLiteral("dddd, d MMMM yyyy 'г.' HH:mm"));
}

ComposerCounter composerCounter(const QString &draft)
{
    ComposerCounter c;
    const qsizetype length = draft.size(); // UTF-16 code units, as the text field counts
    c.visible = length > kCounterThreshold;
    // For 1850 units the counter is visible with 150 remaining; at 2000 it shows 0 with error; at
    // 2100 it shows -100.
    c.remaining = int(kMessageLimit - length);
    c.error = length >= kMessageLimit;
    return c;
}

std::optional<double> scrollAfterChange(const ListChange &change, const ScrollMeasure &before,
                                        double newContentHeight)
{
    const auto bottom = [&] { return std::max(0.0, newContentHeight - before.viewportHeight); };
    if (change.searchChanged)
        return change.searchActive ? 0.0 : bottom();
    // Keeps the same messages in view by adding the growth in height: offset 100, old height 1000
    // and new height 1600 give 700.
    if (change.olderAdded)
        return before.offset + (newContentHeight - before.contentHeight);
    // A first fill, or a view within 64 px of the end, jumps to the new bottom; otherwise the
    // position stays.
    if (change.previousEmpty || before.distanceToBottom() < kFollowBottomPx)
        return bottom();
    return std::nullopt;
}

bool olderMessagesAdded(const QList<MessageId> &previousNewestFirst,
                        const QList<MessageId> &currentNewestFirst)
{
    if (previousNewestFirst.isEmpty() || currentNewestFirst.isEmpty())
        return false;
    const MessageId &previousOldest = previousNewestFirst.last();
    // An unchanged oldest entry means no page was added. Previous [9,8,7] with current [9,8,7,6,5]
    // returns true; current [10,9,8,7] returns false.
    if (currentNewestFirst.last() == previousOldest)
        return false;
    return currentNewestFirst.contains(previousOldest);
}

} // namespace lumetra::chat
