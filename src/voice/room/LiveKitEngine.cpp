/*
 * Loads the LiveKit engine library once per process and carries all traffic with it. Requests go
 * out synchronously, and every handle found in an answer is wrapped in an FfiHandle so that it
 * drops unless a caller takes it. Engine callbacks are only copied into an event queue, and one
 * worker thread decodes them in order, routing audio frames to stream listeners, capture answers
 * to capture pools, room events to room listeners and other async answers to the pending table.
 * Posted tasks run on that same worker.
 */
#include "LiveKitEngine.h"

#include "EngineLibrary.h"
#include "EventQueue.h"

#include "ffi.pb.h"
#include "handle.pb.h"

#include <livekit_ffi.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <condition_variable>
#include <mutex>
#include <variant>

Q_LOGGING_CATEGORY(lcLiveKitEngine, "lumetra.livekit.engine", QtWarningMsg)

namespace lumetra {

namespace proto = livekit::proto;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// ---------------------------------------------------------------- owned handles

namespace {

// Recurses through singular and repeated message fields by reflection and wraps each non-zero
// FfiOwnedHandle id, so an answer holding a room and two participants yields three handles.
void collectHandles(const Message &message, std::vector<FfiHandle> &out)
{
    const auto *descriptor = message.GetDescriptor();
    const auto *reflection = message.GetReflection();
    if (descriptor == proto::FfiOwnedHandle::descriptor()) {
        const uint64_t id = reflection->GetUInt64(message, descriptor->FindFieldByNumber(1));
        if (id)
            out.emplace_back(id);
        return;
    }
    std::vector<const FieldDescriptor *> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor *field : fields) {
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            const int n = reflection->FieldSize(message, field);
            for (int i = 0; i < n; ++i)
                collectHandles(reflection->GetRepeatedMessage(message, field, i), out);
        } else {
            collectHandles(reflection->GetMessage(message, field), out);
        }
    }
}

// The async id of a callback event: field `async_id` of whichever message is set.
bool callbackAsyncId(const proto::FfiEvent &event, uint64_t *asyncId)
{
    const auto *reflection = event.GetReflection();
    // An event whose set member has no singular uint64 async_id, or with no member set, reports
    // false and reaches no pending request.
    const auto *oneof = proto::FfiEvent::descriptor()->FindOneofByName("message");
    const FieldDescriptor *set = oneof ? reflection->GetOneofFieldDescriptor(event, oneof) : nullptr;
    if (!set || set->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
        return false;
    const Message &inner = reflection->GetMessage(event, set);
    const FieldDescriptor *idField = inner.GetDescriptor()->FindFieldByName("async_id");
    if (!idField || idField->cpp_type() != FieldDescriptor::CPPTYPE_UINT64 || idField->is_repeated())
        return false;
    *asyncId = inner.GetReflection()->GetUInt64(inner, idField);
    return true;
}

QString utf8(const std::string &s)
{
    return redactEngineText(QString::fromUtf8(s.data(), qsizetype(s.size())));
}

} // namespace

QString redactEngineText(const QString &text)
{
    // The first pattern replaces JWT-shaped text (three dot-separated base64url parts); the second
    // replaces an access_token query value and keeps the name through \1, so
    // "access_token=abc&x=1" becomes "access_token=[token]&x=1".
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*"));
    static const QRegularExpression query(QStringLiteral("(access_token=)[^&\\s\"']+"));
    QString out = text;
    out.replace(jwt, QStringLiteral("[token]"));
    out.replace(query, QStringLiteral("\\1[token]"));
    return out;
}

OwnedHandles::OwnedHandles(const Message &message)
{
    collectHandles(message, m_handles);
}

FfiHandle OwnedHandles::take(uint64_t id)
{
    // Only the first matching handle is moved out; an id not present, including 0 since zero ids
    // are never collected, returns an empty handle.
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
        if (it->id() == id) {
            FfiHandle out = std::move(*it);
            m_handles.erase(it);
            return out;
        }
    }
    return {};
}

EngineEvent::EngineEvent() = default;
EngineEvent::~EngineEvent() = default;

// ---------------------------------------------------------------- engine

using InitializeFn = void (*)(void (*)(const uint8_t *, std::size_t), bool, const char *, const char *);
using DisposeFn = void (*)();
using RequestFn = decltype(&livekit_ffi_request);
using DropFn = decltype(&livekit_ffi_drop_handle);

struct LiveKitEngine::Api {
    void *library = nullptr;
    InitializeFn initialize = nullptr;
    DisposeFn dispose = nullptr;
    RequestFn request = nullptr;
    DropFn drop = nullptr;
};

struct StopWorker {};
// An item is an engine event's raw bytes, a posted task, or the marker that ends the worker loop.
struct LiveKitEngine::Item {
    std::variant<std::vector<uint8_t>, std::function<void()>, StopWorker> value;
};

class LiveKitEngine::Queue : public EventQueue<Item> {};

namespace {
// The engine's callback has no user pointer: it reaches the one loaded engine here.
std::atomic<LiveKitEngine *> g_engine{nullptr};
// Counts callbacks in flight so the destructor can wait until none still pushes into the queue.
std::atomic<int> g_callbacksRunning{0};
// Cleared on every failed load but not on destruction, so after one engine has loaded, any later
// engine in the process is refused.
std::atomic<bool> g_engineUsed{false};
} // namespace

LiveKitEngine::LiveKitEngine(QString libraryPath)
    : m_libraryPath(std::move(libraryPath))
{
}

LiveKitEngine::~LiveKitEngine()
{
    if (!m_loaded.load())
        return;
    // Finish what is queued (drops its handles), then stop the worker.
    m_queue->push(Item{StopWorker{}});
    m_worker.join();
    m_pending.failAll(nullptr);
    // After dispose the engine owns nothing of ours any more: handles still alive
    // somewhere are forgotten, not dropped.
    FfiHandle::setDropFunction(nullptr);
    m_api->dispose();
    g_engine.store(nullptr);
    // With g_engine null, new callbacks queue nothing; waiting for the count to reach zero ensures
    // none is still inside push when the queue is destroyed with this object.
    while (g_callbacksRunning.load() != 0)
        std::this_thread::yield();
    m_retired.clear();
}

void LiveKitEngine::retire(std::shared_ptr<void> keepAlive)
{
    std::lock_guard lock(m_retiredMutex);
    m_retired.push_back(std::move(keepAlive));
}

bool LiveKitEngine::ensureLoaded(QString *error)
{
    if (m_loaded.load(std::memory_order_acquire))
        return true;
    auto fail = [&](const QString &message) {
        m_loadError = message;
        qCWarning(lcLiveKitEngine).noquote() << message;
        if (error)
            *error = message;
        return false;
    };
    // One engine per process, since the callback finds it through the single g_engine pointer.
    if (g_engineUsed.exchange(true))
        return fail(QStringLiteral("The LiveKit engine is already in use in this process."));

    // An explicit path is the only candidate; otherwise the environment variable, the file beside
    // the executable (only with a Qt application object) and the build-time default are tried in
    // that order, and the first existing file wins.
    QStringList candidates;
    if (!m_libraryPath.isEmpty())
        candidates << m_libraryPath;
    else {
        const QString fromEnv = qEnvironmentVariable("LUMETRA_LIVEKIT_LIBRARY");
        if (!fromEnv.isEmpty())
            candidates << fromEnv;
        if (QCoreApplication::instance())
            candidates << QDir(QCoreApplication::applicationDirPath()).filePath(engine_library::fileName());
        if (!QStringLiteral(LUMETRA_LIVEKIT_DEFAULT_LIBRARY).isEmpty())
            candidates << QStringLiteral(LUMETRA_LIVEKIT_DEFAULT_LIBRARY);
    }
    QString path;
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        g_engineUsed.store(false);
        return fail(QStringLiteral("The LiveKit engine library was not found (%1).").arg(candidates.join(", ")));
    }

    auto api = std::make_unique<Api>();
    QString loadError;
    api->library = engine_library::open(path, &loadError);
    if (!api->library) {
        g_engineUsed.store(false);
        return fail(QStringLiteral("The LiveKit engine could not be loaded: %1").arg(loadError));
    }
    api->initialize = reinterpret_cast<InitializeFn>(engine_library::symbol(api->library, "livekit_ffi_initialize"));
    api->dispose = reinterpret_cast<DisposeFn>(engine_library::symbol(api->library, "livekit_ffi_dispose"));
    api->request = reinterpret_cast<RequestFn>(engine_library::symbol(api->library, "livekit_ffi_request"));
    api->drop = reinterpret_cast<DropFn>(engine_library::symbol(api->library, "livekit_ffi_drop_handle"));
    if (!api->initialize || !api->dispose || !api->request || !api->drop) {
        // A library without the expected entry points stays loaded but unused: a
        // Rust library is not safe to unload.
        g_engineUsed.store(false);
        return fail(QStringLiteral("%1 is not the LiveKit engine (missing entry points).").arg(path));
    }
    m_libraryPath = path;
    m_api = std::move(api);
    // Queue, g_engine, drop function and worker are all set before initialize, so a callback
    // arriving as soon as the engine starts has a queue to go to.
    m_queue = std::make_unique<Queue>();
    g_engine.store(this);
    FfiHandle::setDropFunction(m_api->drop);
    m_worker = std::thread([this] { workerLoop(); });
    m_api->initialize(&LiveKitEngine::onEngineCallback, true, "cpp", LUMETRA_LIVEKIT_VERSION);
    // Published last with release, pairing with the acquire at the top, so a thread that sees true
    // also sees m_api and m_queue.
    m_loaded.store(true, std::memory_order_release);
    return true;
}

void LiveKitEngine::onEngineCallback(const uint8_t *data, std::size_t size)
{
    // Engine thread: copy and queue, nothing else.
    g_callbacksRunning.fetch_add(1);
    // During destruction g_engine is null and the event is discarded.
    if (LiveKitEngine *engine = g_engine.load())
        engine->m_queue->push(Item{std::vector<uint8_t>(data, data + size)});
    g_callbacksRunning.fetch_sub(1);
}

bool LiveKitEngine::request(const proto::FfiRequest &request, proto::FfiResponse *response,
                            OwnedHandles *handles, QString *error)
{
    if (!isLoaded()) {
        if (error)
            *error = QStringLiteral("The LiveKit engine is not loaded.");
        return false;
    }
    std::string bytes;
    request.SerializePartialToString(&bytes);
    const uint8_t *out = nullptr;
    std::size_t outSize = 0;
    // The answer id is itself a handle; zero means refused, and wrapping it drops it when this
    // function returns, after out has been parsed.
    FfiHandle answer(m_api->request(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &out, &outSize));
    if (!answer) {
        if (error)
            *error = QStringLiteral("The LiveKit engine refused the request.");
        return false;
    }
    proto::FfiResponse local;
    // Without a response requested, the answer is still parsed locally, so the handles it carries
    // are collected and dropped.
    proto::FfiResponse &target = response ? *response : local;
    if (!target.ParsePartialFromArray(out, int(outSize))) {
        m_malformed.fetch_add(1, std::memory_order_relaxed);
        if (error)
            *error = QStringLiteral("The LiveKit engine gave an unreadable answer.");
        return false;
    }
    OwnedHandles owned(target);
    // Without handles, owned goes out of scope here and every handle in the answer drops; a caller
    // needing one must pass handles and take() it.
    if (handles)
        *handles = std::move(owned);
    return true;
}

// Builds no message and parses no answer: the answer id is dropped directly through the engine,
// outside FfiHandle's count.
bool LiveKitEngine::requestEncoded(const uint8_t *data, std::size_t size)
{
    if (!isLoaded())
        return false;
    const uint8_t *out = nullptr;
    std::size_t outSize = 0;
    const uint64_t answer = m_api->request(data, size, &out, &outSize);
    if (!answer)
        return false;
    m_api->drop(answer);
    return true;
}

void LiveKitEngine::expect(uint64_t asyncId, std::function<void(EngineEventPtr)> handler)
{
    m_pending.expect(asyncId, std::move(handler));
}

void LiveKitEngine::post(std::function<void()> task)
{
    if (m_queue)
        m_queue->push(Item{std::move(task)});
}

void LiveKitEngine::runSync(const std::function<void()> &task)
{
    // Runs inline when not loaded or already on the worker, because waiting on the worker from the
    // worker itself would never finish.
    if (!isLoaded() || isWorkerThread()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Capturing locals by reference holds because this frame blocks below until the worker has run
    // the task.
    post([&] {
        task();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

bool LiveKitEngine::isWorkerThread() const
{
    return std::this_thread::get_id() == m_workerId;
}

void LiveKitEngine::addRoomListener(uint64_t roomHandle, EngineRoomListener *listener)
{
    // Neither this nor dispatch(), which reads the map on the worker thread, takes a lock.
    m_rooms[roomHandle] = listener;
}

void LiveKitEngine::removeRoomListener(uint64_t roomHandle)
{
    m_rooms.erase(roomHandle);
}

void LiveKitEngine::addAudioListener(uint64_t streamHandle, EngineAudioListener *listener)
{
    m_streams[streamHandle] = listener;
}

void LiveKitEngine::removeAudioListener(uint64_t streamHandle)
{
    m_streams.erase(streamHandle);
}

int LiveKitEngine::addCaptureListener(EngineCaptureListener *listener)
{
    // compare_exchange claims the first empty slot, so two pools registering at once get different
    // indexes; -1 when all kMaxCapturePools are taken.
    for (int i = 0; i < kMaxCapturePools; ++i) {
        EngineCaptureListener *expected = nullptr;
        if (m_capture[i].compare_exchange_strong(expected, listener))
            return i;
    }
    return -1;
}

void LiveKitEngine::removeCaptureListener(int poolIndex)
{
    if (poolIndex >= 0 && poolIndex < kMaxCapturePools)
        m_capture[poolIndex].store(nullptr);
}

void LiveKitEngine::workerLoop()
{
    m_workerId = std::this_thread::get_id();
    for (;;) {
        // Reading the sequence before draining means a push after the last pop has already moved
        // it, so wait() returns at once instead of sleeping past that item.
        const uint32_t seen = m_queue->sequence();
        while (auto item = m_queue->pop()) {
            // Items queued behind the stop marker never run; the queue's destructor frees them.
            if (std::holds_alternative<StopWorker>(item->value))
                return;
            if (auto *task = std::get_if<std::function<void()>>(&item->value))
                (*task)();
            else
                dispatch(std::get<std::vector<uint8_t>>(item->value));
        }
        m_queue->wait(seen);
    }
}

void LiveKitEngine::dispatch(std::vector<uint8_t> &bytes)
{
    // Audio frames (the bulk) are decoded into one reused message.
    if (!m_scratch)
        m_scratch = std::make_unique<proto::FfiEvent>();
    proto::FfiEvent *message = m_scratch.get();
    if (!message->ParsePartialFromArray(bytes.data(), int(bytes.size()))) {
        m_malformed.fetch_add(1, std::memory_order_relaxed);
        qCWarning(lcLiveKitEngine) << "unreadable engine event of" << bytes.size() << "bytes";
        return;
    }
    m_eventsDecoded.fetch_add(1, std::memory_order_relaxed);

    switch (message->message_case()) {
    case proto::FfiEvent::kAudioStreamEvent: {
        // The hot path (one per remote track every 10 ms): no reflection.
        const auto &event = message->audio_stream_event();
        auto it = m_streams.find(event.stream_handle());
        EngineAudioListener *listener = it == m_streams.end() ? nullptr : it->second;
        if (event.has_frame_received()) {
            const auto &frame = event.frame_received().frame();
            // The frame buffer's handle drops when this case returns, so a listener must copy the
            // samples inside onAudioFrame; frames that no listener takes are still released.
            FfiHandle buffer(frame.handle().id());
            const auto &info = frame.info();
            if (listener && info.data_ptr() && info.num_channels() > 0)
                listener->onAudioFrame(reinterpret_cast<const int16_t *>(info.data_ptr()),
                                       int(info.samples_per_channel()), int(info.sample_rate()),
                                       int(info.num_channels()));
        } else if (event.has_eos() && listener) {
            listener->onAudioEnd();
        }
        return;
    }
    case proto::FfiEvent::kCaptureAudioFrame: {
        const uint64_t id = message->capture_audio_frame().async_id();
        // Capture answers are handled here without an EngineEvent; the pool index comes from the
        // async id, and a missing or unregistered pool gets no notification. An id that
        // isCaptureAsyncId rejects falls through to the generic path.
        if (isCaptureAsyncId(id)) {
            const int pool = capturePoolIndex(id);
            if (pool < kMaxCapturePools) {
                if (EngineCaptureListener *listener = m_capture[pool].load())
                    listener->onCaptureDone(id);
            }
            if (message->capture_audio_frame().has_error())
                qCDebug(lcLiveKitEngine).noquote() << "capture:" << utf8(message->capture_audio_frame().error());
            return;
        }
        break;
    }
    case proto::FfiEvent::kLogs:
        for (const auto &record : message->logs().records()) {
            const QString text = utf8(record.target()) + QStringLiteral(": ") + utf8(record.message());
            // The engine logs every retry of its reconnection as an error; what matters of
            // it reaches the room as events, so its log stays out of sight by default.
            if (record.level() <= proto::LOG_WARN)
                qCInfo(lcLiveKitEngine).noquote() << text;
            else
                qCDebug(lcLiveKitEngine).noquote() << text;
        }
        return;
    case proto::FfiEvent::kPanic: {
        const QString text = utf8(message->panic().message());
        qCCritical(lcLiveKitEngine).noquote() << "engine panic:" << text;
        // Copied first, so a listener that removes itself during onEngineFailure does not disturb
        // the loop.
        auto rooms = m_rooms;
        for (auto &[handle, listener] : rooms)
            listener->onEngineFailure(text);
        return;
    }
    default:
        break;
    }

    // The event now leaves dispatch, so it takes the parsed content by Swap rather than by copy,
    // with its owned handles collected first.
    auto event = std::make_shared<EngineEvent>();
    event->handles = OwnedHandles(*message);
    event->message = std::make_unique<proto::FfiEvent>();
    event->message->Swap(message);
    if (event->message->has_room_event()) {
        auto it = m_rooms.find(event->message->room_event().room_handle());
        if (it != m_rooms.end())
            it->second->onRoomEvent(*event);
        return; // unclaimed handles drop with the event
    }
    uint64_t asyncId = 0;
    // Other events with an async_id go to the pending table that expect() registers into; those
    // without one are discarded with their handles.
    if (callbackAsyncId(*event->message, &asyncId))
        m_pending.complete(asyncId, std::move(event));
}

} // namespace lumetra
