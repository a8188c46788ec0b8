#pragma once
// The audio side of a voice connection, between the room and the audio engine:
//   microphone: device -> echo cancellation / noise suppression / gain control (the
//     capture settings) -> MicrophonePipeline -> Room::captureFrame
//   remote audio: Room's RemoteAudioSink (voice worker) -> one PlaybackStream per remote
//     audio track, at its participant's gain -> the engine's mixer -> output device
// The audio engine is made on first use (the first join), not at program start.

#include "AudioProcessing.h"
#include "Room.h"
#include "audio_engine.h"
#include "echo_processor.h"
#include "microphone_pipeline.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace lumetra {

class VoiceMedia : public QObject, public RemoteAudioSink, public CaptureFrameSink
{
    Q_OBJECT
public:
    using EngineFactory = std::function<std::unique_ptr<AudioEngine>()>;

    // `processing` may be null (no echo cancellation or built-in suppression then).
    VoiceMedia(Room &room, EngineFactory engineFactory, AudioProcessing *processing,
               MicrophonePipeline::SettingsSupplier settings, QObject *parent = nullptr);
    ~VoiceMedia() override;

    // Made on first call.
    AudioEngine &engine();
    bool engineMade() const { return m_engine != nullptr; }

    // --- Playback ---
    // Starts the output stream; false (blocked) when it cannot start. A chosen output
    // that is no longer there gives way to the system's default. Until stopPlayback(),
    // a failed or refused output is tried again when the devices change.
    bool startPlayback();
    void stopPlayback();
    bool playbackBlocked() const;
    void addRemote(const QString &identity, const QString &trackSid, float gain);
    void removeRemote(const QString &trackSid);
    void clearRemotes();
    bool hasRemote(const QString &trackSid) const { return m_tracks.contains(trackSid); }
    QStringList remoteTracks() const { return m_tracks.keys(); }
    QStringList remoteIdentities() const;
    void setGain(const QString &identity, float gain);
    // The gain given to an identity's tracks (-1 when it has none).
    float gainOf(const QString &identity) const;
    // Samples waiting in a track's stream (0 for an unknown track).
    size_t bufferedOf(const QString &trackSid) const;

    // --- Microphone ---
    // Opens the capture device with these settings and the chain; false with *error
    // (the user's text; the device's own reason is logged).
    bool openCapture(const CaptureSettings &settings, const QString &device, QString *error);
    // Re-acquires the device with new settings and rebuilds the chain. When the device
    // does not start, capture stays open but failing (see retryCapture()).
    bool restartCapture(const CaptureSettings &settings, const QString &device, QString *error);
    // Starts a failing capture again on `device` (the chain and its settings are kept);
    // true when capture runs.
    bool retryCapture(const QString &device);
    void closeCapture();
    bool captureOpen() const { return m_captureOpen; }
    // Open, but the device failed or refused to start: no frames reach the room.
    bool captureFailing() const { return m_captureFailing; }
    MicrophonePipeline *pipeline() { return m_pipeline.get(); }
    CaptureSettings captureSettings() const { return m_settings; }

    // --- Devices ---
    QList<AudioDeviceInfo> devices();
    // The device id the engine uses for a kind ("default" for the system's).
    QString activeDevice(const QString &kind);
    bool switchActiveDevice(const QString &kind, const QString &id);
    // The device a running stream of the kind was started on has gone and the sound
    // server carries the stream on elsewhere: that device's label, and the label of the
    // device now in use ("" when there is no engine or no running stream).
    bool deviceMoved(const QString &kind) const;
    QString movedFromLabel(const QString &kind) const;
    QString deviceInUseLabel(const QString &kind) const;

    // RemoteAudioSink, voice worker thread.
    void onRemoteAudio(const QString &identity, const QString &trackSid, const int16_t *samples, int frames,
                       int sampleRate, int channels) override;
    // CaptureFrameSink, audio thread.
    void onCaptureFrame(const int16_t *samples, int count) override;

signals:
    void devicesChanged();
    void playbackBlockedChanged();
    void captureFailingChanged();

private:
    class Echo;
    Room &m_room;
    EngineFactory m_factory;
    AudioProcessing *m_processing;
    MicrophonePipeline::SettingsSupplier m_chainSettings;
    std::unique_ptr<AudioEngine> m_engine;
    std::unique_ptr<Echo> m_echo;
    std::unique_ptr<MicrophonePipeline> m_pipeline;
    void setCaptureFailing(bool failing);
    void retryPlayback();

    CaptureSettings m_settings;
    bool m_captureOpen = false;
    bool m_captureFailing = false;
    bool m_playbackWanted = false;

    struct Track
    {
        QString identity;
        std::shared_ptr<PlaybackStream> stream;
    };
    QHash<QString, Track> m_tracks;                  // by track sid (main thread)
    mutable std::mutex m_routeMutex;                 // guards m_routes (main thread and voice worker)
    QHash<QString, std::shared_ptr<PlaybackStream>> m_routes; // track sid -> its stream
};

} // namespace lumetra
