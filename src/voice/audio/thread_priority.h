#pragma once
// Raising the calling thread's scheduling priority for real-time audio work: real-time
// scheduling where the system permits it, else a lower nice value, else nothing. Never
// fails loudly: a thread that cannot be raised runs on at normal priority.
namespace lumetra {

enum class ThreadPriority {
    Unknown,  // not tried yet
    Normal,   // nothing was permitted
    Raised,   // a negative nice value
    RealTime, // real-time (FIFO) scheduling
};

// Call on the thread itself, before its loop (it makes system calls).
ThreadPriority raiseCurrentThreadPriority();

const char *priorityName(ThreadPriority p);

} // namespace lumetra
