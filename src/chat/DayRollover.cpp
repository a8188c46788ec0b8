#include "DayRollover.h"

#include <algorithm>
#include <limits>

namespace lumetra::chat {

qint64 msUntilNextDay(const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime local = now.toTimeZone(zone);
    // A midnight that daylight saving skips is moved on by QDateTime to the first valid
    // time of that day.
    const QDateTime midnight(local.date().addDays(1), QTime(0, 0), zone);
    return std::max<qint64>(1, now.msecsTo(midnight));
}

DayRollover::DayRollover(Clock &clock, std::function<QDateTime()> now, QTimeZone zone, std::function<void()> newDay)
    : m_clock(clock), m_now(std::move(now)), m_zone(std::move(zone)), m_newDay(std::move(newDay))
{
    schedule();
}

void DayRollover::schedule()
{
    const qint64 ms = msUntilNextDay(m_now(), m_zone);
    // Timers take whole ints; a day is far below the limit.
    m_timer = m_clock.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())), false, [this] {
        // A timer that fires a little early finds the same day: the next shot is short.
        schedule();
        m_newDay();
    });
}

} // namespace lumetra::chat
