#pragma once
// The program's clock for tests: timers fire only when the test moves the time on. Any
// number of one-shot and repeating timers; a callback may drop its own timer or start new
// ones.

#include "Clock.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <memory>

namespace lumetra::test {

class VirtualClock final : public Clock
{
public:
    // The delay of every timer started, in order.
    QList<int> delays;

    std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> fn) override
    {
        m_entries.removeIf([](const auto &e) { return !e->alive; });
        auto e = std::make_shared<Entry>();
        e->due = m_now + ms;
        e->interval = ms;
        e->repeating = repeating;
        e->order = m_next++;
        e->fn = std::move(fn);
        m_entries.append(e);
        delays.append(ms);
        return std::make_unique<Handle>(e);
    }

    // Moves the time on by `ms`, firing every timer that falls due, in time order (a
    // repeating one as often as it falls due).
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            const std::shared_ptr<Entry> next = earliest();
            if (!next || next->due > target)
                break;
            m_now = next->due;
            if (next->repeating)
                next->due += std::max(next->interval, 1);
            else
                next->alive = false;
            auto fn = next->fn; // the callback may drop its own timer
            fn();
        }
        m_now = target;
    }

    // The time moved on so far, in milliseconds from the start.
    qint64 now() const { return m_now; }
    // How many timers are running.
    int pending() const
    {
        return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto &e) { return e->alive; }));
    }
    // Milliseconds until the next timer falls due, of those whose delay `which` accepts
    // (of all when empty); -1 when none runs.
    qint64 nextIn(const std::function<bool(int delay)> &which = {}) const
    {
        const std::shared_ptr<Entry> next = earliest(which);
        return next ? next->due - m_now : -1;
    }

private:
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

    std::shared_ptr<Entry> earliest(const std::function<bool(int delay)> &which = {}) const
    {
        std::shared_ptr<Entry> next;
        for (const auto &e : m_entries)
            if (e->alive && (!which || which(e->interval)) && (!next || e->due < next->due || (e->due == next->due && e->order < next->order)))
                next = e;
        return next;
    }

    qint64 m_now = 0;
    quint64 m_next = 0;
    QList<std::shared_ptr<Entry>> m_entries;
};

} // namespace lumetra::test
