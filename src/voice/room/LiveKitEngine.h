#pragma once

#include "FfiHandle.h"
#include "PendingRequests.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace google::protobuf {
class Message;
}
namespace livekit::proto {
class FfiRequest;
class FfiResponse;
class FfiEvent;
} // namespace livekit::proto

namespace lumetra {

// The engine's own texts (errors, log lines) with access tokens blanked out: the engine
// quotes the token it was given when the server refuses it, and such texts reach the
// user's screen.
QString redactEngineText(const QString &text);

// Every handle that one engine message (an event or a request's answer) hands over.
// Built when the message is decoded; code that keeps a handle take()s it, and every
// handle left over is dropped with this object, so nothing the engine gives us leaks.
class OwnedHandles {
public:
    OwnedHandles() = default;
    explicit OwnedHandles(const google::protobuf::Message &message);
    OwnedHandles(OwnedHandles &&) = default;
    OwnedHandles &operator=(OwnedHandles &&) = default;

    // The handle with this id, now owned by the caller; empty when the message did not
    // carry it (or it was taken already).
    FfiHandle take(uint64_t id);
    std::size_t size() const { return m_handles.size(); }

private:
    std::vector<FfiHandle> m_handles;
};

// A decoded engine event with its handles.
struct EngineEvent {
    EngineEvent();
    ~EngineEvent();
    std::unique_ptr<livekit::proto::FfiEvent> message;
    OwnedHandles handles;
};
using EngineEventPtr = std::shared_ptr<EngineEvent>;

// Receivers of the events that the voice worker routes by handle. All run on the worker.
class EngineRoomListener {
public:
    virtual ~EngineRoomListener() = default;
    virtual void onRoomEvent(EngineEvent &event) = 0;
    virtual void onEngineFailure(const QString &message) = 0;
};
class EngineAudioListener {
public:
    virtual ~EngineAudioListener() = default;
    // `samples` is valid only during the call.
    virtual void onAudioFrame(const int16_t *samples, int frames, int sampleRate, int channels) = 0;
    virtual void onAudioEnd() = 0;
};
class EngineCaptureListener {
public:
    virtual ~EngineCaptureListener() = default;
    virtual void onCaptureDone(uint64_t asyncId) = 0;
};

// The LiveKit native engine (liblivekit_ffi.so), loaded on first use, with the voice
// worker thread that every engine callback goes through.
//
// The engine calls back on its own threads, concurrently; the callback only copies the
// bytes into a multi-producer queue. The voice worker decodes them, routes room events,
// audio frames and request answers to their owners (all on the worker), and drops every
// handle nobody kept. Requests themselves may be made from any thread, but never from
// inside the callback.
//
// The engine is process-wide: one LiveKitEngine may be loaded per process, and after
// its destruction the engine is disposed and is not loaded again in that process.
class LiveKitEngine {
public:
    // libraryPath empty: $LUMETRA_LIVEKIT_LIBRARY, then liblivekit_ffi.so (Windows:
    // livekit_ffi.dll) beside the program, then the one the build was configured with.
    explicit LiveKitEngine(QString libraryPath = {});
    ~LiveKitEngine();
    LiveKitEngine(const LiveKitEngine &) = delete;
    LiveKitEngine &operator=(const LiveKitEngine &) = delete;

    // Loads and starts the engine and the voice worker the first time; cheap afterwards.
    bool ensureLoaded(QString *error = nullptr);
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    QString libraryPath() const { return m_libraryPath; }

    // Synchronous request. On success fills `response` and, when given, the handles it
    // hands over. Any thread except the engine's callback.
    bool request(const livekit::proto::FfiRequest &request, livekit::proto::FfiResponse *response,
                 OwnedHandles *handles = nullptr, QString *error = nullptr);
    // The same on pre-encoded bytes, without decoding the answer (microphone frames).
    bool requestEncoded(const uint8_t *data, std::size_t size);

    // A fresh id for a request's `request_async_id`; the callback carries it back.
    uint64_t nextAsyncId() { return m_nextAsyncId.fetch_add(1, std::memory_order_relaxed); }
    // The handler runs on the worker with the callback event, also when the callback
    // came before this call. At shutdown, waiting handlers run with a null event.
    void expect(uint64_t asyncId, std::function<void(EngineEventPtr)> handler);

    // Runs `task` on the voice worker, after everything queued before it.
    void post(std::function<void()> task);
    // Runs `task` on the worker and waits for it (never call from the worker).
    void runSync(const std::function<void()> &task);
    bool isWorkerThread() const;

    // Routing tables; worker thread only.
    void addRoomListener(uint64_t roomHandle, EngineRoomListener *listener);
    void removeRoomListener(uint64_t roomHandle);
    void addAudioListener(uint64_t streamHandle, EngineAudioListener *listener);
    void removeAudioListener(uint64_t streamHandle);
    // Microphone capture answers carry ids made by captureAsyncId() and go to the
    // listener of their pool index, on the worker. Any thread; -1 when all are taken.
    int addCaptureListener(EngineCaptureListener *listener);
    void removeCaptureListener(int poolIndex);
    // Start of a capture pool's own id sequence, unique in the process.
    uint64_t newCaptureSequenceBase() { return m_captureSeqBase.fetch_add(uint64_t(1) << 28); }
    static uint64_t captureAsyncId(int poolIndex, uint64_t sequence, uint32_t slot)
    {
        return kCaptureTag | (uint64_t(poolIndex) << 48) | ((sequence & 0xffffffffffULL) << 8) | (slot & 0xff);
    }
    static bool isCaptureAsyncId(uint64_t asyncId) { return (asyncId & kCaptureTag) != 0; }
    static int capturePoolIndex(uint64_t asyncId) { return int((asyncId >> 48) & 0x3fff); }
    static uint32_t captureSlot(uint64_t asyncId) { return uint32_t(asyncId & 0xff); }
    static constexpr uint64_t kCaptureTag = uint64_t(1) << 62;

    // Keeps memory the engine may still read (buffers of unanswered requests) until the
    // engine is disposed.
    void retire(std::shared_ptr<void> keepAlive);

    // Counters for tests and diagnostics.
    uint64_t eventsDecoded() const { return m_eventsDecoded.load(std::memory_order_relaxed); }
    uint64_t malformedEvents() const { return m_malformed.load(std::memory_order_relaxed); }

private:
    struct Item;
    struct Api;
    class Queue;

    static void onEngineCallback(const uint8_t *data, std::size_t size);
    void workerLoop();
    void dispatch(std::vector<uint8_t> &bytes);

    QString m_libraryPath;
    std::unique_ptr<Api> m_api;
    std::unique_ptr<Queue> m_queue;
    std::unique_ptr<livekit::proto::FfiEvent> m_scratch; // worker only
    std::thread m_worker;
    std::thread::id m_workerId;
    std::atomic<bool> m_loaded{false};
    QString m_loadError;
    std::atomic<uint64_t> m_nextAsyncId{1};
    PendingRequests<EngineEventPtr> m_pending;
    std::unordered_map<uint64_t, EngineRoomListener *> m_rooms;
    std::unordered_map<uint64_t, EngineAudioListener *> m_streams;
    std::atomic<uint64_t> m_captureSeqBase{uint64_t(1) << 28};
    static constexpr int kMaxCapturePools = 16;
    std::atomic<EngineCaptureListener *> m_capture[kMaxCapturePools] = {};
    std::mutex m_retiredMutex;
    std::vector<std::shared_ptr<void>> m_retired;
    std::atomic<uint64_t> m_eventsDecoded{0};
    std::atomic<uint64_t> m_malformed{0};
};

} // namespace lumetra
