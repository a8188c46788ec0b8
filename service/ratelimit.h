#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

namespace lumetra::service {

// Counts attempts per key in fixed one-minute windows.
class RateLimiter
{
public:
    explicit RateLimiter(bool enabled) : m_enabled(enabled) { m_clock.start(); }
    // Records one attempt; false when the key has used up its allowance.
    bool allow(const QString &key, int perMinute);

private:
    struct Window { qint64 start; int count; };
    bool m_enabled;
    QElapsedTimer m_clock;
    QHash<QString, Window> m_windows;
    qint64 m_lastSweep = 0;
};

} // namespace lumetra::service
