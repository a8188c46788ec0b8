#pragma once

#include "LiveKitEngine.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace lumetra {

// Encodes the engine request that hands one int16 frame at `data` to an audio source,
// with the given async id, into `out` (room for kMaxCaptureRequest bytes). Returns the
// size. Allocation-free so that the microphone path does not allocate.
constexpr std::size_t kMaxCaptureRequest = 96;
std::size_t encodeCaptureRequest(uint8_t *out, uint64_t sourceHandle, const int16_t *data, uint32_t channels,
                                 uint32_t sampleRate, uint32_t samplesPerChannel, uint64_t asyncId);

// Buffers for microphone frames in flight to the engine's audio source. The engine
// reads a frame's buffer until it answers the capture, so each frame takes a slot that
// only the answer frees. capture() is lock-free and allocation-free on our side; one
// thread at a time may call it. A frame that finds every slot taken is dropped.
class CapturePool : public EngineCaptureListener {
public:
    static constexpr int kSlots = 32;
    static constexpr int kFrameSamples = 480;
    static constexpr int kRate = 48000;

    explicit CapturePool(LiveKitEngine &engine);
    ~CapturePool() override;

    // Starts or stops feeding an audio source (0: none). setSource(0) waits for a
    // capture() in progress to finish, so the old source is not used afterwards.
    void setSource(uint64_t sourceHandle);
    bool hasSource() const { return m_source.load(std::memory_order_acquire) != 0; }

    bool capture(const int16_t *samples);

    void onCaptureDone(uint64_t asyncId) override;

    int slotsInUse() const;
    uint64_t framesDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    uint64_t framesSent() const { return m_sent.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<uint64_t> asyncId{0};
        std::array<int16_t, kFrameSamples> samples{};
    };

    LiveKitEngine &m_engine;
    int m_poolIndex = -1;
    uint64_t m_sequence = 0;
    std::atomic<uint64_t> m_source{0};
    std::atomic<int> m_users{0};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_sent{0};
    std::array<Slot, kSlots> m_slots;
};

} // namespace lumetra
