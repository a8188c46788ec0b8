#pragma once
// Hands an object built on a control thread to the audio thread without locks, and gives
// the replaced object back for deletion on the control thread.
//
// Control thread: publish() installs a new object (or none); collect() deletes what the
// audio thread has let go of. Audio thread: acquire() returns the object to use for this
// block, taking a newly published one if there is one. The audio thread never deletes.
// Destroy a Handoff only when no audio thread uses it any more.
#include <atomic>
#include <memory>

namespace lumetra {

template <typename T>
class Handoff
{
public:
    Handoff() = default;
    Handoff(const Handoff &) = delete;
    Handoff &operator=(const Handoff &) = delete;
    ~Handoff()
    {
        dispose(m_pending.exchange(nullptr));
        dispose(m_retired.exchange(nullptr));
        delete m_current;
    }

    // Control thread. A published object that the audio thread never took is deleted here.
    void publish(std::unique_ptr<T> next)
    {
        collect();
        T *p = next ? next.release() : none();
        dispose(m_pending.exchange(p, std::memory_order_acq_rel));
    }

    // Control thread.
    void collect() { dispose(m_retired.exchange(nullptr, std::memory_order_acq_rel)); }

    // Audio thread: never allocates, locks or waits.
    T *acquire()
    {
        if (m_retired.load(std::memory_order_acquire) == nullptr) {
            if (T *p = m_pending.exchange(nullptr, std::memory_order_acq_rel)) {
                m_retired.store(m_current, std::memory_order_release);
                m_current = p == none() ? nullptr : p;
            }
        }
        return m_current;
    }

    // Whatever the audio thread uses now; only for the owner when no audio thread runs.
    T *currentUnsafe() const { return m_current; }

private:
    static T *none()
    {
        static char mark;
        return reinterpret_cast<T *>(&mark);
    }
    static void dispose(T *p)
    {
        if (p && p != none())
            delete p;
    }

    std::atomic<T *> m_pending{nullptr};
    std::atomic<T *> m_retired{nullptr};
    T *m_current = nullptr; // audio thread only
};

} // namespace lumetra
