#pragma once
// A lock-free single-producer single-consumer ring of samples. The storage is allocated
// at construction; push and pop never allocate, lock or wait.
#include <atomic>
#include <cstddef>
#include <memory>

namespace lumetra {

template <typename T>
class SpscRing
{
public:
    explicit SpscRing(size_t capacity) : m_size(capacity + 1), m_buf(new T[capacity + 1]()) {}
    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    size_t capacity() const { return m_size - 1; }

    // Producer: writes up to n items, returns how many fitted.
    size_t push(const T *src, size_t n)
    {
        const size_t w = m_write.load(std::memory_order_relaxed);
        const size_t r = m_read.load(std::memory_order_acquire);
        const size_t free = (r + m_size - w - 1) % m_size;
        n = n < free ? n : free;
        for (size_t i = 0, p = w; i < n; ++i) {
            m_buf[p] = src[i];
            p = p + 1 == m_size ? 0 : p + 1;
        }
        m_write.store((w + n) % m_size, std::memory_order_release);
        return n;
    }

    // Consumer: reads up to n items, returns how many there were.
    size_t pop(T *dst, size_t n)
    {
        const size_t r = m_read.load(std::memory_order_relaxed);
        const size_t w = m_write.load(std::memory_order_acquire);
        const size_t avail = (w + m_size - r) % m_size;
        n = n < avail ? n : avail;
        for (size_t i = 0, p = r; i < n; ++i) {
            dst[i] = m_buf[p];
            p = p + 1 == m_size ? 0 : p + 1;
        }
        m_read.store((r + n) % m_size, std::memory_order_release);
        return n;
    }

    // Consumer: drops up to n items.
    size_t skip(size_t n)
    {
        const size_t r = m_read.load(std::memory_order_relaxed);
        const size_t w = m_write.load(std::memory_order_acquire);
        const size_t avail = (w + m_size - r) % m_size;
        n = n < avail ? n : avail;
        m_read.store((r + n) % m_size, std::memory_order_release);
        return n;
    }

    size_t available() const
    {
        const size_t r = m_read.load(std::memory_order_acquire);
        const size_t w = m_write.load(std::memory_order_acquire);
        return (w + m_size - r) % m_size;
    }

private:
    const size_t m_size;
    std::unique_ptr<T[]> m_buf;
    alignas(64) std::atomic<size_t> m_write{0};
    alignas(64) std::atomic<size_t> m_read{0};
};

} // namespace lumetra
