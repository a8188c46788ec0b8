/*
 * Hands 480-sample mono frames to the engine as hand-encoded protobuf capture requests. A request
 * refers to its samples by address, so capture() copies each frame into a free slot and marks the
 * slot with an async id. The slot stays busy until onCaptureDone() receives that id. setSource()
 * switches the target source and uses m_users to wait for captures still running.
 */
#include "CapturePool.h"

#include <cstring>
#include <thread>

namespace lumetra {

namespace {

// Field numbers of the engine schema (FfiRequest.capture_audio_frame and the messages
// below it); the round trip is checked against the generated classes in the tests.
constexpr uint32_t kFfiRequestCaptureAudioFrame = 27;
constexpr uint32_t kCaptureSourceHandle = 1;
constexpr uint32_t kCaptureBuffer = 2;
constexpr uint32_t kCaptureRequestAsyncId = 3;
constexpr uint32_t kBufferDataPtr = 1;
constexpr uint32_t kBufferNumChannels = 2;
constexpr uint32_t kBufferSampleRate = 3;
constexpr uint32_t kBufferSamplesPerChannel = 4;

// Protobuf varint: seven bits per byte, low bits first, with the top bit set on every byte but the
// last. For example, 300 is written as 0xAC 0x02.
std::size_t putVarint(uint8_t *out, uint64_t value)
{
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = uint8_t(value | 0x80);
        value >>= 7;
    }
    out[n++] = uint8_t(value);
    return n;
}

std::size_t putVarintField(uint8_t *out, uint32_t field, uint64_t value)
{
    std::size_t n = putVarint(out, uint64_t(field) << 3);
    return n + putVarint(out + n, value);
}

// The key is the field number shifted left by three, with wire type 2 (length-delimited); then
// come the length varint and the raw bytes. Nested messages are embedded this way.
std::size_t putBytesField(uint8_t *out, uint32_t field, const uint8_t *bytes, std::size_t size)
{
    std::size_t n = putVarint(out, (uint64_t(field) << 3) | 2);
    n += putVarint(out + n, size);
    std::memcpy(out + n, bytes, size);
    return n + size;
}

} // namespace

std::size_t encodeCaptureRequest(uint8_t *out, uint64_t sourceHandle, const int16_t *data, uint32_t channels,
                                 uint32_t sampleRate, uint32_t samplesPerChannel, uint64_t asyncId)
{
    // Upper bounds: the buffer fields take at most 11 + 6 + 6 + 6 = 29 bytes and the capture
    // message at most 11 + 31 + 11 = 53. So both arrays have room, and the whole request is at
    // most 56 bytes.
    uint8_t buffer[48];
    // The engine receives the samples' address as a number, so the samples must stay in place
    // until the request completes.
    std::size_t b = putVarintField(buffer, kBufferDataPtr, reinterpret_cast<uintptr_t>(data));
    b += putVarintField(buffer + b, kBufferNumChannels, channels);
    b += putVarintField(buffer + b, kBufferSampleRate, sampleRate);
    b += putVarintField(buffer + b, kBufferSamplesPerChannel, samplesPerChannel);

    uint8_t capture[80];
    std::size_t c = putVarintField(capture, kCaptureSourceHandle, sourceHandle);
    c += putBytesField(capture + c, kCaptureBuffer, buffer, b);
    c += putVarintField(capture + c, kCaptureRequestAsyncId, asyncId);

    return putBytesField(out, kFfiRequestCaptureAudioFrame, capture, c);
}

CapturePool::CapturePool(LiveKitEngine &engine)
    : m_engine(engine)
{
    m_poolIndex = m_engine.addCaptureListener(this);
    m_sequence = m_engine.newCaptureSequenceBase();
}

CapturePool::~CapturePool()
{
    // Clearing the source first waits out any capture() in progress before the listener is
    // removed.
    setSource(0);
    m_engine.removeCaptureListener(m_poolIndex);
}

void CapturePool::setSource(uint64_t sourceHandle)
{
    m_source.store(sourceHandle, std::memory_order_release);
    // Spins with yield until m_users counts no capture(); setting a nonzero source never waits.
    if (sourceHandle == 0) {
        while (m_users.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }
}

bool CapturePool::capture(const int16_t *samples)
{
    // With a negative pool index, capture() returns false at once and counts nothing.
    if (m_poolIndex < 0)
        return false;
    // m_users is raised before the source is read, so setSource(0) can wait for this call.
    m_users.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t source = m_source.load(std::memory_order_acquire);
    bool sent = false;
    if (source) {
        for (int i = 0; i < kSlots && !sent; ++i) {
            Slot &slot = m_slots[std::size_t(i)];
            if (slot.asyncId.load(std::memory_order_acquire) != 0)
                continue;
            const uint64_t id = LiveKitEngine::captureAsyncId(m_poolIndex, ++m_sequence, uint32_t(i));
            uint64_t expected = 0;
            // The compare-exchange claims the slot only if it is still free; otherwise the scan
            // moves on.
            if (!slot.asyncId.compare_exchange_strong(expected, id, std::memory_order_acq_rel))
                continue;
            std::memcpy(slot.samples.data(), samples, sizeof(int16_t) * kFrameSamples);
            uint8_t request[kMaxCaptureRequest];
            const std::size_t size =
                encodeCaptureRequest(request, source, slot.samples.data(), 1, kRate, kFrameSamples, id);
            if (m_engine.requestEncoded(request, size)) {
                sent = true;
            } else {
                // A refused request frees its slot at once and ends the attempt, so the frame
                // counts as dropped.
                slot.asyncId.store(0, std::memory_order_release);
                break;
            }
        }
    }
    m_users.fetch_sub(1, std::memory_order_acq_rel);
    (sent ? m_sent : m_dropped).fetch_add(1, std::memory_order_relaxed);
    return sent;
}

void CapturePool::onCaptureDone(uint64_t asyncId)
{
    const uint32_t index = LiveKitEngine::captureSlot(asyncId);
    if (index >= uint32_t(kSlots))
        return;
    uint64_t expected = asyncId;
    // The slot is freed only if it still holds this id, so a late or repeated completion cannot
    // release a slot that has been claimed again.
    m_slots[index].asyncId.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

int CapturePool::slotsInUse() const
{
    int n = 0;
    for (const Slot &slot : m_slots)
        n += slot.asyncId.load(std::memory_order_relaxed) != 0;
    return n;
}

} // namespace lumetra
