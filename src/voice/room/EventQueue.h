#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace lumetra {

// Unbounded multi-producer, single-consumer queue (intrusive linked list after
// D. Vyukov). push() never blocks and never waits for another thread: one allocation,
// one atomic exchange, one store and a futex wake. Only the consumer thread may call
// pop() and wait().
template <typename T>
class EventQueue {
public:
    EventQueue()
        : m_head(&m_stub)
        , m_tail(&m_stub)
    {
    }

    ~EventQueue()
    {
        while (pop()) {
        }
    }

    EventQueue(const EventQueue &) = delete;
    EventQueue &operator=(const EventQueue &) = delete;

    void push(T value)
    {
        auto *node = new Node{std::move(value)};
        Node *prev = m_head.exchange(node, std::memory_order_acq_rel);
        prev->next.store(node, std::memory_order_release);
        m_signal.fetch_add(1, std::memory_order_release);
        m_signal.notify_one();
    }

    // The next value, or nothing when the queue is empty (or a push is half done).
    std::optional<T> pop()
    {
        Node *tail = m_tail;
        Node *next = tail->next.load(std::memory_order_acquire);
        if (tail == &m_stub) {
            if (!next)
                return std::nullopt;
            m_tail = next;
            tail = next;
            next = next->next.load(std::memory_order_acquire);
        }
        if (next) {
            m_tail = next;
            return take(tail);
        }
        if (tail != m_head.load(std::memory_order_acquire))
            return std::nullopt; // a producer is between its exchange and its link
        pushStub();
        next = tail->next.load(std::memory_order_acquire);
        if (next) {
            m_tail = next;
            return take(tail);
        }
        return std::nullopt;
    }

    // Sequence number that every push increments; wait(seen) returns once it moved.
    uint32_t sequence() const { return m_signal.load(std::memory_order_acquire); }
    void wait(uint32_t seen) const { m_signal.wait(seen, std::memory_order_acquire); }

private:
    struct Node {
        T value{};
        std::atomic<Node *> next{nullptr};
    };

    static std::optional<T> take(Node *node)
    {
        std::optional<T> out(std::move(node->value));
        delete node;
        return out;
    }

    void pushStub()
    {
        m_stub.next.store(nullptr, std::memory_order_relaxed);
        Node *prev = m_head.exchange(&m_stub, std::memory_order_acq_rel);
        prev->next.store(&m_stub, std::memory_order_release);
    }

    Node m_stub;
    std::atomic<Node *> m_head;
    Node *m_tail;
    std::atomic<uint32_t> m_signal{0};
};

} // namespace lumetra
