#pragma once

#include "Room.h"

#include <atomic>
#include <memory>

namespace lumetra {

class LiveKitEngine;
class CapturePool;

// Room on the LiveKit native engine. The engine is loaded on the first connect. The
// engine's handles and requests live on the voice worker (see LiveKitEngine); this
// object keeps the main thread's view and applies what the worker posts, in order.
// Each connect starts a new generation: whatever the worker reports for an earlier
// one is ignored, so disconnectFromRoom() takes effect at once.
//
// Destroy every LiveKitRoom before its LiveKitEngine.
//
// Engine states map as: connect running -> Connecting; CONN_CONNECTED -> Connected;
// CONN_RECONNECTING -> Reconnecting (the engine reports no signalling-only resume);
// CONN_DISCONNECTED -> Disconnected.
class LiveKitRoom : public Room {
    Q_OBJECT
public:
    explicit LiveKitRoom(LiveKitEngine &engine, QObject *parent = nullptr);
    ~LiveKitRoom() override;

    void connectToRoom(const QString &url, const QString &token) override;
    void disconnectFromRoom() override;
    RoomConnectionState connectionState() const override { return m_state; }
    RoomConnectionQuality localConnectionQuality() const override { return m_quality; }
    QString localIdentity() const override { return m_localIdentity; }
    bool microphoneEnabled() const override { return m_micPublished && !m_micMuted; }
    bool hasMicrophoneTrack() const override { return m_micPublished; }
    QList<RemoteParticipantInfo> remoteParticipants() const override { return m_participants; }
    QStringList activeSpeakers() const override { return m_speakers; }
    void publishMicrophone(bool muted) override;
    void setMicrophoneMuted(bool muted) override;
    // Any one thread; it must stop calling before this room is destroyed.
    bool captureFrame(const int16_t *samples) override;
    // When this returns, the previous sink is no longer called.
    void setRemoteAudioSink(RemoteAudioSink *sink) override;

    // Frames that captureFrame() could not hand over (no track, or the pool was full).
    quint64 capturedFramesDropped() const;

private:
    class Core;
    friend class Core;

    bool ensureCore(QString *error);
    void setState(RoomConnectionState state);
    void endConnection(RoomDisconnectReason reason);

    // Applied on the main thread from the worker; `generation` is checked by the caller.
    void applyConnected(const QString &identity, const QList<RemoteParticipantInfo> &participants);
    void applyParticipants(const QList<RemoteParticipantInfo> &participants);

    LiveKitEngine &m_engine;
    std::shared_ptr<Core> m_core;
    std::shared_ptr<CapturePool> m_capture;
    std::atomic<CapturePool *> m_capturePool{nullptr};
    RemoteAudioSink *m_sink = nullptr;

    quint64 m_generation = 0;
    RoomConnectionState m_state = RoomConnectionState::Disconnected;
    RoomConnectionQuality m_quality = RoomConnectionQuality::Unknown;
    QString m_localIdentity;
    bool m_micPublished = false;
    bool m_micPublishing = false;
    bool m_micMuted = false;
    QList<RemoteParticipantInfo> m_participants;
    QStringList m_speakers;
};

} // namespace lumetra
