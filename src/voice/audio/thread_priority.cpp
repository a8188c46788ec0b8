#include "thread_priority.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace lumetra {

namespace {

#if defined(__linux__)
// Low in the real-time range: above every normal thread, below the system's own
// real-time threads (and the sound server's, which run at 5 or higher under rtkit).
constexpr int kRealTimePriority = 3;
constexpr int kNice = -10;

bool tryRealTime()
{
    sched_param param{};
    param.sched_priority = std::clamp(kRealTimePriority, sched_get_priority_min(SCHED_FIFO),
                                      sched_get_priority_max(SCHED_FIFO));
    // Reset on fork: a child process must not inherit real-time scheduling.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0
           || pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

bool tryNice()
{
    // The lowest nice value RLIMIT_NICE allows is 20 - its limit (root may go to -20).
    const pid_t tid = pid_t(syscall(SYS_gettid));
    int lowest = -20;
    rlimit limit{};
    if (geteuid() != 0 && getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lowest = 20 - int(limit.rlim_cur);
    const int nice = std::max(kNice, lowest);
    return nice < 0 && setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}
#endif

} // namespace

ThreadPriority raiseCurrentThreadPriority()
{
#if defined(__linux__)
    if (tryRealTime())
        return ThreadPriority::RealTime;
    if (tryNice())
        return ThreadPriority::Raised;
#endif
    return ThreadPriority::Normal;
}

const char *priorityName(ThreadPriority p)
{
    switch (p) {
    case ThreadPriority::Unknown: return "unknown";
    case ThreadPriority::Normal: return "normal";
    case ThreadPriority::Raised: return "raised (nice)";
    case ThreadPriority::RealTime: return "real-time";
    }
    return "";
}

} // namespace lumetra
