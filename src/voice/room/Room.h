#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace lumetra {

// The room's connection as the voice session shows it. `Connecting` is held while a
// connect runs; `SignalReconnecting` exists for engines that report a signalling-only
// resume (the LiveKit native engine reports every resume as `Reconnecting`).
enum class RoomConnectionState { Disconnected, Connecting, Connected, Reconnecting, SignalReconnecting };

// The local participant's connection quality as the media server reports it.
enum class RoomConnectionQuality { Unknown, Excellent, Good, Poor, Lost };

// Why the room ended. Same names and meanings as the media server's disconnect reasons.
enum class RoomDisconnectReason {
    Unknown,
    ClientInitiated,
    DuplicateIdentity,
    ServerShutdown,
    ParticipantRemoved,
    RoomDeleted,
    StateMismatch,
    JoinFailure,
    Migration,
    SignalClose,
    RoomClosed,
    UserUnavailable,
    UserRejected,
    SipTrunkFailure,
    ConnectionTimeout,
    MediaFailure,
    AgentError,
};

QString stateName(RoomConnectionState state);
QString qualityName(RoomConnectionQuality quality);
// The media server's own name for the reason ("SIGNAL_CLOSE", "PARTICIPANT_REMOVED", ...).
QString reasonName(RoomDisconnectReason reason);

struct RemoteParticipantInfo {
    QString identity;
    QString name;
    QString metadata;
    // Has a microphone track that is not muted.
    bool microphoneEnabled = false;

    bool operator==(const RemoteParticipantInfo &) const = default;
};

// Receives every remote participant's decoded audio, one call per engine frame
// (normally 10 ms), on the voice worker thread. `samples` holds frames x channels
// interleaved int16 samples and is valid only during the call.
class RemoteAudioSink {
public:
    virtual ~RemoteAudioSink() = default;
    // `trackSid` names the track the audio belongs to (a participant may send several).
    virtual void onRemoteAudio(const QString &identity, const QString &trackSid, const int16_t *samples, int frames,
                               int sampleRate, int channels) = 0;
};

// One voice room: what the voice session needs of a media-server client and nothing
// more. Lives on the main thread; every operation returns at once and reports through
// the signals below (queued to the main thread).
class Room : public QObject {
    Q_OBJECT
public:
    // Microphone frames handed to captureFrame(): 10 ms of 48 kHz mono.
    static constexpr int kCaptureRate = 48000;
    static constexpr int kCaptureFrameSamples = 480;

    using QObject::QObject;
    ~Room() override = default;

    // Starts connecting (state `Connecting`); ends in connected() or connectFailed().
    // Ignored unless disconnected.
    virtual void connectToRoom(const QString &url, const QString &token) = 0;
    // Leaves the room; a no-op when already disconnected. Ends with
    // disconnected(ClientInitiated) when a connection (or a connect) was running.
    virtual void disconnectFromRoom() = 0;

    virtual RoomConnectionState connectionState() const = 0;
    virtual RoomConnectionQuality localConnectionQuality() const = 0;
    virtual QString localIdentity() const = 0;
    // The local microphone track is published and not muted.
    virtual bool microphoneEnabled() const = 0;
    // A local microphone track is published (muted or not).
    virtual bool hasMicrophoneTrack() const = 0;
    // In the room's order (order of arrival).
    virtual QList<RemoteParticipantInfo> remoteParticipants() const = 0;
    virtual QStringList activeSpeakers() const = 0;

    // Creates and publishes the microphone track (48 kHz mono, fed by captureFrame);
    // ends in localTrackPublished() or microphonePublishFailed(). Only while connected.
    virtual void publishMicrophone(bool muted) = 0;
    // Mutes or unmutes the published microphone track; the track stays published.
    virtual void setMicrophoneMuted(bool muted) = 0;

    // Hands one 10 ms microphone frame (kCaptureFrameSamples samples) to the published
    // track. Any one thread may call it; it never blocks. The samples are copied into
    // a pooled buffer. Returns false when the frame was dropped (no track, or the
    // engine is behind by the whole pool).
    virtual bool captureFrame(const int16_t *samples) = 0;

    // Where remote audio goes; set before connecting (null: remote audio is dropped).
    virtual void setRemoteAudioSink(RemoteAudioSink *sink) = 0;

signals:
    void connectionStateChanged(lumetra::RoomConnectionState state);
    void connected();
    void connectFailed(const QString &error);
    void reconnecting();
    void reconnected();
    void disconnected(lumetra::RoomDisconnectReason reason);
    void participantConnected(const QString &identity);
    void participantDisconnected(const QString &identity);
    // A remote participant's name or metadata changed.
    void participantChanged(const QString &identity);
    void localTrackPublished();
    void localTrackUnpublished();
    void microphonePublishFailed(const QString &error);
    // A microphone track was muted or unmuted, local (identity == localIdentity()) or remote.
    void trackMuted(const QString &identity);
    void trackUnmuted(const QString &identity);
    void activeSpeakersChanged(const QStringList &identities);
    void connectionQualityChanged(lumetra::RoomConnectionQuality quality, const QString &identity);
    // A remote audio track started or stopped feeding the RemoteAudioSink.
    void remoteAudioSubscribed(const QString &identity, const QString &trackSid);
    void remoteAudioUnsubscribed(const QString &identity, const QString &trackSid);
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::RoomConnectionState)
Q_DECLARE_METATYPE(lumetra::RoomConnectionQuality)
Q_DECLARE_METATYPE(lumetra::RoomDisconnectReason)
