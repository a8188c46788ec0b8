/*
 * Main-thread half of a LiveKit room: it keeps the state the UI reads and hands each engine
 * operation to the voice worker by posting lambdas that capture the shared Core and the current
 * generation. Core and CapturePool are created lazily on the first connect, once the engine has
 * loaded, and the pool pointer is also published in an atomic so a capture thread can reach it.
 * Connect, disconnect and every end of a connection bump m_generation, so work queued for an older
 * connection is recognised as stale. Destruction detaches the Core synchronously, lets the worker
 * drop the last Core reference, and retires the capture pool to the engine.
 */
#include "LiveKitRoom.h"

#include "CapturePool.h"
#include "LiveKitEngine.h"
#include "LiveKitRoomCore.h"

#include <QMetaObject>

namespace lumetra {

// The main thread's side; the worker's is in LiveKitRoomCore.cpp.

LiveKitRoom::LiveKitRoom(LiveKitEngine &engine, QObject *parent)
    : Room(parent)
    , m_engine(engine)
{
}

LiveKitRoom::~LiveKitRoom()
{
    // No core means nothing was ever started on the worker, so there is nothing to detach or
    // retire.
    if (!m_core)
        return;
    // After this the worker posts nothing more to us; what it already posted is
    // discarded with this object.
    Core *core = m_core.get();
    // runSync rather than post: the destructor must not return while the worker could still reach
    // this object.
    m_engine.runSync([core] { core->detach(); });
    // The worker holds the last reference, so the core ends there.
    m_engine.post([core = std::move(m_core)]() mutable { core.reset(); });
    // Given to retire() so the pool lives on until the engine is disposed, since the engine may
    // still read buffers of requests it has not answered.
    m_engine.retire(std::move(m_capture));
}

bool LiveKitRoom::ensureCore(QString *error)
{
    // Made once per room and reused by every later connect.
    if (m_core)
        return true;
    if (!m_engine.ensureLoaded(error))
        return false;
    m_capture = std::make_shared<CapturePool>(m_engine);
    // The release store pairs with the acquire in captureFrame, so a capture thread that sees the
    // pointer also sees the finished pool.
    m_capturePool.store(m_capture.get(), std::memory_order_release);
    m_core = std::make_shared<Core>(m_engine, this, m_capture);
    // A sink set before the first connect was only kept in m_sink; the new core gets it here.
    m_core->sink.store(m_sink);
    return true;
}

void LiveKitRoom::connectToRoom(const QString &url, const QString &token)
{
    // Any call outside Disconnected is ignored without a signal.
    if (m_state != RoomConnectionState::Disconnected)
        return;
    // Bumped before ensureCore so a queued failure below belongs to this attempt only.
    ++m_generation;
    QString error;
    if (!ensureCore(&error)) {
        const quint64 generation = m_generation;
        // The failure is queued rather than emitted inside the call, and dropped if a later
        // connect or disconnect has moved the generation on.
        QMetaObject::invokeMethod(
            this,
            [this, generation, error] {
                if (m_generation == generation)
                    emit connectFailed(error);
            },
            Qt::QueuedConnection);
        return;
    }
    // Set before posting, so a second connectToRoom before the worker runs is refused.
    setState(RoomConnectionState::Connecting);
    auto core = m_core;
    const quint64 generation = m_generation;
    m_engine.post([core, generation, url, token] { core->connect(generation, url, token); });
}

void LiveKitRoom::disconnectFromRoom()
{
    if (m_state == RoomConnectionState::Disconnected)
        return;
    // The worker gets this generation; endConnection then bumps it once more. For example, at 3
    // the worker is told 4 and the room ends at 5.
    ++m_generation;
    // m_core is set here, since the state leaves Disconnected only after ensureCore succeeded.
    auto core = m_core;
    const quint64 generation = m_generation;
    m_engine.post([core, generation] { core->disconnect(generation); });
    endConnection(RoomDisconnectReason::ClientInitiated);
}

void LiveKitRoom::publishMicrophone(bool muted)
{
    // A publish already done or in flight is ignored silently; only the not-connected case reports
    // a failure.
    if (m_state != RoomConnectionState::Connected || m_micPublished || m_micPublishing) {
        if (m_state != RoomConnectionState::Connected) {
            const quint64 generation = m_generation;
            QMetaObject::invokeMethod(
                this,
                [this, generation] {
                    if (m_generation == generation)
                        emit microphonePublishFailed(QStringLiteral("not connected"));
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // Cleared again by the worker's success or failure post, or by endConnection.
    m_micPublishing = true;
    auto core = m_core;
    const quint64 generation = m_generation;
    m_engine.post([core, generation, muted] { core->publish(generation, muted); });
}

void LiveKitRoom::setMicrophoneMuted(bool muted)
{
    // Without a published track the call is dropped; publishMicrophone's own argument sets the
    // first state.
    if (!m_micPublished || m_micMuted == muted)
        return;
    m_micMuted = muted;
    auto core = m_core;
    const quint64 generation = m_generation;
    m_engine.post([core, generation, muted] { core->setMuted(generation, muted); });
    // Emitted at once from the local request; the engine's later mute event for the local identity
    // sets the same flag again.
    muted ? emit trackMuted(m_localIdentity) : emit trackUnmuted(m_localIdentity);
}

bool LiveKitRoom::captureFrame(const int16_t *samples)
{
    // Set once, at the first connect, and never replaced while this room lives.
    CapturePool *pool = m_capturePool.load(std::memory_order_acquire);
    // Before the first connect there is no pool and the frame is refused.
    return pool && pool->capture(samples);
}

quint64 LiveKitRoom::capturedFramesDropped() const
{
    return m_capture ? m_capture->framesDropped() : 0;
}

void LiveKitRoom::setRemoteAudioSink(RemoteAudioSink *sink)
{
    m_sink = sink;
    // Without a core no worker code holds a sink, so keeping m_sink is enough.
    if (m_core) {
        m_core->sink.store(sink, std::memory_order_release);
        // Once this returns the worker is not inside the previous sink any more.
        m_engine.runSync([] {});
    }
}

void LiveKitRoom::setState(RoomConnectionState state)
{
    // Repeated states emit nothing, so the worker may report the same state more than once.
    if (m_state == state)
        return;
    m_state = state;
    emit connectionStateChanged(state);
}

void LiveKitRoom::applyConnected(const QString &identity, const QList<RemoteParticipantInfo> &participants)
{
    m_localIdentity = identity;
    m_participants = participants;
    // State first, so handlers of connected() already read Connected.
    setState(RoomConnectionState::Connected);
    emit connected();
}

void LiveKitRoom::applyParticipants(const QList<RemoteParticipantInfo> &participants)
{
    // No signal here; the worker posts its own participant signals separately.
    m_participants = participants;
}

void LiveKitRoom::endConnection(RoomDisconnectReason reason)
{
    // The generation moves on, so nothing more of this connection is applied.
    ++m_generation;
    // Microphone frames stop here; the worker drops the source itself.
    if (m_capture)
        m_capture->setSource(0);
    // Every view returns to its starting value, so the next connect begins empty.
    m_participants.clear();
    m_speakers.clear();
    m_quality = RoomConnectionQuality::Unknown;
    m_micPublished = false;
    m_micPublishing = false;
    m_micMuted = false;
    setState(RoomConnectionState::Disconnected);
    emit disconnected(reason);
}

} // namespace lumetra
