#pragma once

#include "Room.h"

#include <atomic>

namespace lumetra {

// A Room for behaviour tests: operations are recorded, and the test plays the media
// server with the simulate...() calls, which update the state and emit the same signals
// as the real room, synchronously.
class FakeRoom : public Room {
    Q_OBJECT
public:
    using Room::Room;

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
    bool captureFrame(const int16_t *samples) override;
    void setRemoteAudioSink(RemoteAudioSink *sink) override { m_sink = sink; }

    // What the code under test did.
    int connectCalls = 0;
    int disconnectCalls = 0;
    int publishCalls = 0;
    QString lastUrl;
    QString lastToken;
    bool lastPublishMuted = false;
    std::atomic<int> capturedFrames{0};
    RemoteAudioSink *sink() const { return m_sink; }

    // Publishing answers at once unless this is false (then simulatePublished()).
    bool autoPublish = true;
    QString publishError; // non-empty: publishing fails with it

    // The server's side.
    void simulateConnected(const QString &identity, const QList<RemoteParticipantInfo> &participants = {});
    void simulateConnectFailed(const QString &error);
    void simulateState(RoomConnectionState state);
    void simulateDisconnected(RoomDisconnectReason reason);
    void simulatePublished();
    void simulateParticipantConnected(const RemoteParticipantInfo &participant);
    void simulateParticipantDisconnected(const QString &identity);
    void simulateParticipantChanged(const RemoteParticipantInfo &participant);
    void simulateTrackMuted(const QString &identity, bool muted);
    void simulateActiveSpeakers(const QStringList &identities);
    void simulateQuality(RoomConnectionQuality quality, const QString &identity);
    void simulateRemoteAudio(const QString &identity, const QString &trackSid, bool subscribed);

private:
    void setState(RoomConnectionState state);

    RoomConnectionState m_state = RoomConnectionState::Disconnected;
    RoomConnectionQuality m_quality = RoomConnectionQuality::Unknown;
    QString m_localIdentity;
    bool m_micPublished = false;
    bool m_micPending = false;
    bool m_micMuted = false;
    QList<RemoteParticipantInfo> m_participants;
    QStringList m_speakers;
    RemoteAudioSink *m_sink = nullptr;
};

} // namespace lumetra
