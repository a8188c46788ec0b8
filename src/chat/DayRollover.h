#pragma once

// Calls back at every local midnight, on the program's clock, so that "Сегодня" and
// "Вчера" turn over in a view left open with no new message. Days of 23 and 25 hours
// (daylight saving) are measured in the zone, not assumed to be 24 hours.

#include "Clock.h"

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <memory>

namespace lumetra::chat {

// Milliseconds from `now` to the next local midnight in `zone`, at least 1.
qint64 msUntilNextDay(const QDateTime &now, const QTimeZone &zone);

class DayRollover
{
public:
    // `now` gives the current time; `newDay` is called once each midnight. Runs while
    // the object lives.
    DayRollover(Clock &clock, std::function<QDateTime()> now, QTimeZone zone, std::function<void()> newDay);
    DayRollover(const DayRollover &) = delete;
    DayRollover &operator=(const DayRollover &) = delete;

private:
    void schedule();

    Clock &m_clock;
    std::function<QDateTime()> m_now;
    QTimeZone m_zone;
    std::function<void()> m_newDay;
    std::unique_ptr<Timer> m_timer;
};

} // namespace lumetra::chat
