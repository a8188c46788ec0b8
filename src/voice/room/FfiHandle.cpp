/*
 * Keeps the process-wide live-handle count and the drop function that every FfiHandle shares;
 * constructing with a non-zero id counts up, reset() and release() count down.
 */
#include "FfiHandle.h"

#include <atomic>

namespace lumetra {

namespace {
std::atomic<long> g_live{0};
std::atomic<FfiHandle::DropFn> g_drop{nullptr};
} // namespace

FfiHandle::FfiHandle(uint64_t id)
    : m_id(id)
{
    if (m_id)
        g_live.fetch_add(1, std::memory_order_relaxed);
}

void FfiHandle::reset()
{
    if (!m_id)
        return;
    const uint64_t id = std::exchange(m_id, 0);
    // With no drop function set, the id is only forgotten, yet it still leaves the live count.
    if (auto fn = g_drop.load(std::memory_order_acquire))
        fn(id);
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

uint64_t FfiHandle::release()
{
    if (m_id)
        g_live.fetch_sub(1, std::memory_order_relaxed);
    return std::exchange(m_id, 0);
}

long FfiHandle::liveCount()
{
    return g_live.load(std::memory_order_relaxed);
}

void FfiHandle::setDropFunction(DropFn fn)
{
    g_drop.store(fn, std::memory_order_release);
}

} // namespace lumetra
