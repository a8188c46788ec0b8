#pragma once
// Gives the heap's free pages back to the system a while after a burst of work: a page of
// messages parsed and laid out, a busy channel's reloads. The allocator keeps what such a
// burst freed (parse buffers, old rows, the render thread's per-frame blocks) as resident
// memory between the blocks still in use; a trim hands those pages back. Requests
// coalesce: the first starts the delay, the trim runs once when it ends, so a steady
// stream of requests costs one trim per delay.
//
//   MemoryTrim trim(clock);
//   trim.request(); // after a loaded list was applied

#include <functional>
#include <memory>

namespace lumetra {

class Clock;
class Timer;

class MemoryTrim
{
public:
    static constexpr int kDelayMs = 2000;

    // `trim` does the work; the C library's malloc_trim() when empty (nothing where the
    // C library has none).
    explicit MemoryTrim(Clock &clock, std::function<void()> trim = {}, int delayMs = kDelayMs);
    ~MemoryTrim();

    void request();
    bool pending() const { return bool(m_timer); }

private:
    Clock &m_clock;
    std::function<void()> m_trim;
    int m_delayMs;
    std::unique_ptr<Timer> m_timer;
};

} // namespace lumetra
