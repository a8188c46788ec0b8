#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace lumetra {

// Requests whose answer comes later as a callback event, keyed by async id. The
// callback may arrive before the code that made the request has registered for it
// (the engine answers on its own threads): such an early callback is kept and handed
// over as soon as expect() is called with its id, so it is never lost. Early callbacks
// that nobody claims are kept up to a bound, oldest dropped first.
template <typename Payload>
class PendingRequests {
public:
    using Handler = std::function<void(Payload)>;

    explicit PendingRequests(std::size_t maxEarly = 256)
        : m_maxEarly(maxEarly)
    {
    }

    // Registers the handler for an async id; runs it at once (on this thread) when the
    // callback already came.
    void expect(uint64_t asyncId, Handler handler)
    {
        std::unique_lock lock(m_mutex);
        for (auto it = m_early.begin(); it != m_early.end(); ++it) {
            if (it->first == asyncId) {
                Payload payload = std::move(it->second);
                m_early.erase(it);
                lock.unlock();
                handler(std::move(payload));
                return;
            }
        }
        m_waiting[asyncId] = std::move(handler);
    }

    // Delivers a callback. Returns true when a handler took it, false when it was kept
    // for a later expect().
    bool complete(uint64_t asyncId, Payload payload)
    {
        std::unique_lock lock(m_mutex);
        auto it = m_waiting.find(asyncId);
        if (it == m_waiting.end()) {
            if (m_early.size() >= m_maxEarly)
                m_early.pop_front();
            m_early.emplace_back(asyncId, std::move(payload));
            return false;
        }
        Handler handler = std::move(it->second);
        m_waiting.erase(it);
        lock.unlock();
        handler(std::move(payload));
        return true;
    }

    // Forgets a registration (the owner went away); a later callback is then kept as early.
    void cancel(uint64_t asyncId)
    {
        std::lock_guard lock(m_mutex);
        m_waiting.erase(asyncId);
    }

    // Runs every waiting handler with `payload` (engine shutting down) and clears all.
    void failAll(const Payload &payload)
    {
        std::unordered_map<uint64_t, Handler> waiting;
        {
            std::lock_guard lock(m_mutex);
            waiting.swap(m_waiting);
            m_early.clear();
        }
        for (auto &[id, handler] : waiting)
            handler(payload);
    }

    std::size_t waitingCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting.size();
    }
    std::size_t earlyCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_early.size();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<uint64_t, Handler> m_waiting;
    std::deque<std::pair<uint64_t, Payload>> m_early;
    std::size_t m_maxEarly;
};

} // namespace lumetra
