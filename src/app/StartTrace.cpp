/*
 * Each step line carries both clocks as whole nanoseconds, flushed at once.
 */
#include "StartTrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lumetra {

bool startTraceOn()
{
    // Read once on the first call; setting or clearing the variable later has no effect.
    static const bool on = std::getenv("LUMETRA_START_TRACE") != nullptr;
    return on;
}

void traceStartStep(const char *step)
{
    if (!startTraceOn())
        return;
    timespec wall{};
    timespec cpu{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    // Seconds and nanoseconds become one nanosecond count; for example, 2 s and 5 ns give
    // 2000000005.
    std::fprintf(stderr, "start-trace %s %lld %lld\n", step, (long long)wall.tv_sec * 1000000000LL + wall.tv_nsec,
                 (long long)cpu.tv_sec * 1000000000LL + cpu.tv_nsec);
    std::fflush(stderr);
}

} // namespace lumetra
