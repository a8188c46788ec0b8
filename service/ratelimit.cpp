/*
 * Counts attempts per key in fixed windows. Each window begins at the first attempt counted in it,
 * and keys idle a full minute are swept at most once a minute.
 */
#include "ratelimit.h"

namespace lumetra::service {

bool RateLimiter::allow(const QString &key, int perMinute)
{
    if (!m_enabled)
        return true;
    const qint64 now = m_clock.elapsed();
    constexpr qint64 window = 60 * 1000;
    if (now - m_lastSweep > window) {
        m_lastSweep = now;
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = now - it->start >= window ? m_windows.erase(it) : std::next(it);
    }
    Window &w = m_windows[key];
    if (w.count == 0 || now - w.start >= window) {
        w.start = now;
        w.count = 0;
    }
    // perMinute 10 lets attempts 1 to 10 pass; a perMinute of 0 or less refuses every attempt.
    if (w.count >= perMinute)
        return false;
    ++w.count;
    return true;
}

} // namespace lumetra::service
