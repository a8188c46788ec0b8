/*
 * Coalesces trim requests behind one one-shot timer. request() starts it only when none is
 * running, and the callback drops the timer before trimming, so a request made during the trim
 * starts a new delay.
 */
#include "MemoryTrim.h"

#include "Clock.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumetra {

namespace {
void trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace

MemoryTrim::MemoryTrim(Clock &clock, std::function<void()> trim, int delayMs)
    : m_clock(clock), m_trim(trim ? std::move(trim) : std::function<void()>(trimHeap)), m_delayMs(delayMs)
{
}

MemoryTrim::~MemoryTrim() = default;

void MemoryTrim::request()
{
    if (m_timer)
        return;
    m_timer = m_clock.start(m_delayMs, false, [this] {
        m_timer.reset();
        m_trim();
    });
}

} // namespace lumetra
