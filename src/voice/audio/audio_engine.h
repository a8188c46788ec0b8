#pragma once
// AudioEngine: capture and playback at 48 kHz on a dedicated high-priority audio thread.
// The control side (device list, device choice, start/stop, the microphone chain's slot,
// the playback mixer's streams) lives on the thread that made the engine; the streams and
// all sample processing live on the audio thread.
#include "audio_backend.h"
#include "audio_devices.h"
#include "audio_processor.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace lumetra {

class AudioEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool capturing READ capturing NOTIFY capturingChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool playbackBlocked READ playbackBlocked NOTIFY playbackBlockedChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    AudioEngine(std::unique_ptr<AudioDeviceSource> devices, std::unique_ptr<AudioStreamBackend> streams,
                QObject *parent = nullptr);
    // Qt Multimedia devices and streams.
    static std::unique_ptr<AudioEngine> createDefault(QObject *parent = nullptr);
    ~AudioEngine() override;

    QList<AudioDeviceInfo> devices() const { return m_devices->devices(); }
    AudioDeviceSource &deviceSource() { return *m_devices; }
    AudioStreamBackend &streams() { return *m_streams; }

    QString inputDevice() const { return m_inputDevice; }
    QString outputDevice() const { return m_outputDevice; }
    // Choose a device ("default" for the system's). While its stream runs, the stream
    // moves to the new device; if that fails the previous device is kept and false
    // is returned.
    bool setInputDevice(const QString &id);
    bool setOutputDevice(const QString &id);

    bool startCapture();
    void stopCapture();
    // A failed start counts as blocked playback; calling it again retries.
    bool startPlayback();
    void stopPlayback();

    // The device a running stream of the kind uses, by id, and its label: the device it
    // was started on, or, once that is gone while the stream runs on (the sound server
    // moved it), the system's default; empty while the stream is stopped.
    QString deviceInUse(const QString &kind) const;
    QString deviceInUseLabel(const QString &kind) const;
    // The device the running stream was started on has gone and the stream runs on
    // elsewhere; its label is kept.
    bool deviceMoved(const QString &kind) const { return kind == kAudioInput ? m_inputGone : m_outputGone; }
    QString movedFromLabel(const QString &kind) const { return kind == kAudioInput ? m_inputLabel : m_outputLabel; }

    bool capturing() const { return m_capturing; }
    bool playing() const { return m_playing; }
    bool playbackBlocked() const { return m_playbackBlocked; }
    QString errorText() const { return m_errorText; }

    AudioProcessor &processor() { return *m_processor; }
    AudioChainSlot &chainSlot() { return m_processor->chainSlot(); }
    PlaybackMixer &mixer() { return m_processor->mixer(); }
    // Swapped on the audio thread: once these return, the previous sink or echo processor
    // is no longer called and may be destroyed.
    void setFrameSink(CaptureFrameSink *sink);
    void setEchoProcessor(EchoProcessor *echo);

    bool isAudioThread() const { return QThread::currentThread() == &m_thread; }

signals:
    void devicesChanged();
    void capturingChanged();
    void playingChanged();
    void playbackBlockedChanged();
    void errorTextChanged();
    // A running stream failed (device gone, refused, server lost); it has stopped.
    void captureFailed();
    void playbackFailed();

private:
    bool runCapture(const QString &device);
    bool runPlayback(const QString &device);
    void setCapturing(bool on);
    void setPlaying(bool on);
    void setPlaybackBlocked(bool on);
    void setError(const QString &text);
    bool onAudioThread(const std::function<bool()> &f);
    // The device list changed: a running stream whose device has gone is marked moved
    // (the sound server carries it on elsewhere, or it fails); once that device is back
    // the stream starts again on the chosen device.
    void followDevices();
    void noteStarted(const QString &kind);

    std::unique_ptr<AudioDeviceSource> m_devices;
    std::unique_ptr<AudioStreamBackend> m_streams;
    std::unique_ptr<AudioProcessor> m_processor;
    QThread m_thread;
    QTimer m_collect;
    QString m_inputDevice = QStringLiteral("default");
    QString m_outputDevice = QStringLiteral("default");
    bool m_capturing = false;
    bool m_playing = false;
    bool m_playbackBlocked = false;
    bool m_inputGone = false;
    bool m_outputGone = false;
    QString m_inputStarted;  // the device id the running capture was started on
    QString m_outputStarted;
    QString m_inputLabel;    // and its label then
    QString m_outputLabel;
    QString m_errorText;
};

} // namespace lumetra
