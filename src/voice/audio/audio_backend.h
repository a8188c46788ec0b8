#pragma once
// The streams behind the audio engine: capture from and playback to a device. prepare*()
// run on the control thread (they only check and remember the device), start*/stop* on
// the audio thread, where the backend lives.
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QAudioSink;
class QAudioSource;
class QIODevice;
class QTimer;

namespace lumetra {

class AudioProcessor;

class AudioStreamBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Control thread: false with *error when there is no such device.
    virtual bool prepareCapture(const QString &deviceId, QString *error) = 0;
    virtual bool preparePlayback(const QString &deviceId, QString *error) = 0;
    // Control thread: the device the last prepare resolved the id to (the system's
    // default named by its own id where the backend can tell), empty before any.
    virtual QString captureDevice() const = 0;
    virtual QString playbackDevice() const = 0;
    // Audio thread.
    virtual bool startCapture(AudioProcessor *processor, QString *error) = 0;
    virtual void stopCapture() = 0;
    virtual bool startPlayback(AudioProcessor *processor, QString *error) = 0;
    virtual void stopPlayback() = 0;

signals:
    // Emitted from the audio thread when a running stream fails (device gone, server lost).
    void captureFailed(const QString &error);
    void playbackFailed(const QString &error);
};

// Qt Multimedia in push mode: 48 kHz mono 16-bit, about 10 ms of capture buffer and
// 40 ms of playback buffer, set before the streams start.
class QtAudioStreams final : public AudioStreamBackend
{
    Q_OBJECT
public:
    explicit QtAudioStreams(QObject *parent = nullptr);
    ~QtAudioStreams() override;
    bool prepareCapture(const QString &deviceId, QString *error) override;
    bool preparePlayback(const QString &deviceId, QString *error) override;
    QString captureDevice() const override;
    QString playbackDevice() const override;
    bool startCapture(AudioProcessor *processor, QString *error) override;
    void stopCapture() override;
    bool startPlayback(AudioProcessor *processor, QString *error) override;
    void stopPlayback() override;

private:
    void pump();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Capture read from memory at real-time pace (10 ms steps), playback written to memory:
// the same engine without sound hardware, for headless tests and tools.
class FileAudioStreams final : public AudioStreamBackend
{
    Q_OBJECT
public:
    // input: mono 48 kHz samples played into the capture side; after its end, silence
    // (or the input again when loop is set).
    explicit FileAudioStreams(std::vector<int16_t> input = {}, bool loop = false, QObject *parent = nullptr);
    ~FileAudioStreams() override;
    bool prepareCapture(const QString &deviceId, QString *error) override;
    bool preparePlayback(const QString &deviceId, QString *error) override;
    QString captureDevice() const override { return m_captureDevice; }
    QString playbackDevice() const override { return m_playbackDevice; }
    bool startCapture(AudioProcessor *processor, QString *error) override;
    void stopCapture() override;
    bool startPlayback(AudioProcessor *processor, QString *error) override;
    void stopPlayback() override;

    // What was played so far; read it while playback is stopped.
    const std::vector<int16_t> &output() const { return m_output; }
    // Whether the next playback start fails (a device that refuses to open).
    void setFailPlayback(bool fail) { m_failPlayback = fail; }
    // Any thread: while set, capture fails — a running capture stops with captureFailed()
    // at its next step, and a start is refused (a device gone or refusing).
    void setFailCapture(bool fail) { m_failCapture.store(fail); }

private:
    void tick();
    std::vector<int16_t> m_input;
    QString m_captureDevice;
    QString m_playbackDevice;
    bool m_loop;
    size_t m_inputPos = 0;
    std::vector<int16_t> m_output;
    std::vector<int16_t> m_chunk;
    AudioProcessor *m_capture = nullptr;
    AudioProcessor *m_playback = nullptr;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_captureClock;
    QElapsedTimer m_playClock;
    qint64 m_captured = 0;
    qint64 m_played = 0;
    bool m_failPlayback = false;
    std::atomic<bool> m_failCapture{false};
};

} // namespace lumetra
