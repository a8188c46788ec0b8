#pragma once
// A clock for tests: its timers fire only when the test moves the time on.

#include "Clock.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <memory>

namespace lumetra::test {

// Timers that fire only when the test moves the time on.
class VirtualClock final : public Clock
{
public:
    struct Entry
    {
        qint64 due = 0;
        int interval = 0;
        bool repeating = false;
        bool alive = true;
        quint64 order = 0;
        std::function<void()> fn;
    };
    class Handle final : public Timer
    {
    public:
        explicit Handle(std::shared_ptr<Entry> e) : m_entry(std::move(e)) {}
        ~Handle() override { m_entry->alive = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> fn) override
    {
        auto e = std::make_shared<Entry>();
        e->due = m_now + ms;
        e->interval = ms;
        e->repeating = repeating;
        e->order = m_next++;
        e->fn = std::move(fn);
        m_entries.append(e);
        return std::make_unique<Handle>(e);
    }

    // Moves the time on by `ms`, firing every timer that falls due, in time order.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            m_entries.removeIf([](const auto &e) { return !e->alive; });
            std::shared_ptr<Entry> next;
            for (const auto &e : std::as_const(m_entries))
                if (e->due <= target && (!next || e->due < next->due || (e->due == next->due && e->order < next->order)))
                    next = e;
            if (!next)
                break;
            m_now = next->due;
            if (next->repeating)
                next->due += next->interval;
            else
                next->alive = false;
            auto fn = next->fn; // the callback may drop its own timer
            fn();
        }
        m_now = target;
    }
    qint64 now() const { return m_now; }
    int pending() const
    {
        return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto &e) { return e->alive; }));
    }

private:
    qint64 m_now = 0;
    quint64 m_next = 0;
    QList<std::shared_ptr<Entry>> m_entries;
};

} // namespace lumetra::test
