#pragma once
// The one clock of the views: one-shot and fixed-rate timers behind an interface, so that
// tests run them on a virtual clock.

#include <functional>
#include <memory>

namespace lumetra {

// A running timer; destroying it cancels it (also from inside its own callback).
class Timer
{
public:
    virtual ~Timer() = default;
};

class Clock
{
public:
    virtual ~Clock() = default;
    // Calls `fn` after `ms` milliseconds, and again every `ms` when `repeating` (at a fixed
    // rate). The timer lives as long as the returned object.
    virtual std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> fn) = 0;
};

// Timers of the Qt event loop.
class QtClock final : public Clock
{
public:
    std::unique_ptr<Timer> start(int ms, bool repeating, std::function<void()> fn) override;
};

} // namespace lumetra
