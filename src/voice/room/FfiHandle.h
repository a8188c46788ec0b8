#pragma once

#include <cstdint>
#include <utility>

namespace lumetra {

// One handle that the LiveKit engine gave us ownership of (a room, a participant, a
// track, an audio source or stream, a frame buffer, a request's answer). Move-only;
// dropped back to the engine on destruction. liveCount() counts the handles held in
// this process, so a leak shows up in tests.
class FfiHandle {
public:
    using DropFn = bool (*)(uint64_t);

    FfiHandle() = default;
    explicit FfiHandle(uint64_t id);
    ~FfiHandle() { reset(); }

    FfiHandle(FfiHandle &&other) noexcept
        : m_id(std::exchange(other.m_id, 0))
    {
    }
    FfiHandle &operator=(FfiHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    FfiHandle(const FfiHandle &) = delete;
    FfiHandle &operator=(const FfiHandle &) = delete;

    uint64_t id() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }
    // Drops the handle now (no-op when empty).
    void reset();
    // Gives the handle up without dropping it (the engine took it over).
    uint64_t release();

    static long liveCount();
    // Set once the engine is loaded; handles made before that are only counted.
    static void setDropFunction(DropFn fn);

private:
    uint64_t m_id = 0;
};

} // namespace lumetra
