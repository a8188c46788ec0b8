/*
 * Connects an AudioProcessor to Qt Multimedia as mono 16-bit streams at kSampleRate. The prepare
 * calls choose the devices that a later start uses. Capture is pushed: QAudioSource writes bytes
 * into CaptureSink, which hands whole samples to processCapture. Playback is pulled: a 5 ms
 * precise timer calls pump, which has the processor render whole frames and writes them to the
 * sink's device. Start errors come back through the error string, while later stops with an error
 * are emitted as captureFailed or playbackFailed.
 */
#include "audio_backend.h"
#include "audio_processor.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <cstring>

namespace lumetra {

namespace {

QAudioFormat streamFormat()
{
    QAudioFormat f;
    f.setSampleRate(kSampleRate);
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

QAudioDevice findDevice(bool input, const QString &id)
{
    // An empty id and "default" both select the system default device; any other id must match a
    // device id exactly.
    if (id.isEmpty() || id == QLatin1String("default"))
        return input ? QMediaDevices::defaultAudioInput() : QMediaDevices::defaultAudioOutput();
    const QList<QAudioDevice> list = input ? QMediaDevices::audioInputs() : QMediaDevices::audioOutputs();
    for (const QAudioDevice &d : list) {
        if (QString::fromUtf8(d.id()) == id)
            return d;
    }
    // A null device here makes prepareCapture or preparePlayback fail.
    return {};
}

// The device QAudioSource pushes captured bytes into; runs the processor at once.
class CaptureSink final : public QIODevice
{
public:
    AudioProcessor *processor = nullptr;

protected:
    qint64 readData(char *, qint64) override { return 0; }
    // Qt may split a write in the middle of a sample, so a trailing odd byte is kept and paired
    // with the first byte of the next write. For example, a 7-byte write delivers 3 samples and
    // keeps byte 6, then a 5-byte write completes that sample and delivers 2 more.
    qint64 writeData(const char *data, qint64 len) override
    {
        qint64 done = 0;
        if (m_odd && len > 0) {
            char pair[2] = {m_oddByte, data[0]};
            int16_t s;
            std::memcpy(&s, pair, 2);
            processor->processCapture(&s, 1);
            m_odd = false;
            done = 1;
        }
        const qint64 samples = (len - done) / 2;
        // Samples are copied in chunks of 960 into an aligned local buffer, because the incoming
        // byte pointer may not be aligned for int16_t.
        constexpr qint64 kChunk = 960;
        int16_t buf[kChunk];
        for (qint64 at = 0; at < samples; at += kChunk) {
            const qint64 n = std::min(kChunk, samples - at);
            std::memcpy(buf, data + done + at * 2, size_t(n) * 2);
            processor->processCapture(buf, size_t(n));
        }
        done += samples * 2;
        if (done < len) {
            m_odd = true;
            m_oddByte = data[done];
        }
        // Reports every byte as consumed, including one that is held back, so the source never
        // retries part of a write.
        return len;
    }

private:
    bool m_odd = false;
    char m_oddByte = 0;
};

// At 48 kHz this is 960 bytes for capture and 3840 bytes for playback.
constexpr int kCaptureBufferBytes = kSampleRate / 100 * 2;  // 10 ms
constexpr int kPlaybackBufferBytes = kSampleRate / 25 * 2;  // 40 ms
constexpr int kPumpSamples = kSampleRate / 10;               // at most 100 ms per write

} // namespace

struct QtAudioStreams::Impl
{
    QAudioDevice inputDevice;
    QAudioDevice outputDevice;
    std::unique_ptr<QAudioSource> source;
    std::unique_ptr<QAudioSink> sink;
    CaptureSink captureSink;
    QIODevice *playbackIo = nullptr;
    AudioProcessor *playback = nullptr;
    QTimer *pumpTimer = nullptr;
    std::vector<int16_t> pumpBuffer = std::vector<int16_t>(size_t(kPumpSamples));
};

QtAudioStreams::QtAudioStreams(QObject *parent) : AudioStreamBackend(parent), d(new Impl) {}

QtAudioStreams::~QtAudioStreams()
{
    stopCapture();
    stopPlayback();
}

bool QtAudioStreams::prepareCapture(const QString &deviceId, QString *error)
{
    d->inputDevice = findDevice(true, deviceId);
    if (d->inputDevice.isNull()) {
        if (error)
            *error = QStringLiteral("no such audio input: %1").arg(deviceId);
        return false;
    }
    return true;
}

bool QtAudioStreams::preparePlayback(const QString &deviceId, QString *error)
{
    d->outputDevice = findDevice(false, deviceId);
    if (d->outputDevice.isNull()) {
        if (error)
            *error = QStringLiteral("no such audio output: %1").arg(deviceId);
        return false;
    }
    return true;
}

QString QtAudioStreams::captureDevice() const
{
    return QString::fromUtf8(d->inputDevice.id());
}

QString QtAudioStreams::playbackDevice() const
{
    return QString::fromUtf8(d->outputDevice.id());
}

bool QtAudioStreams::startCapture(AudioProcessor *processor, QString *error)
{
    // Stopping first drops any previous source and closes the sink, so a restart reopens it
    // cleanly.
    stopCapture();
    d->source = std::make_unique<QAudioSource>(d->inputDevice, streamFormat());
    d->source->setBufferSize(kCaptureBufferBytes);
    // The processor is set before start, because the source may write as soon as it runs.
    d->captureSink.processor = processor;
    d->captureSink.open(QIODevice::WriteOnly);
    d->source->start(&d->captureSink);
    if (d->source->error() != QAudio::NoError) {
        if (error)
            *error = QStringLiteral("the audio input did not start (error %1)").arg(int(d->source->error()));
        stopCapture();
        return false;
    }
    // Only a stop that carries an error is reported. stopCapture disconnects before stopping, so a
    // deliberate stop is never reported as a failure.
    connect(d->source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && d->source && d->source->error() != QAudio::NoError)
            emit captureFailed(QStringLiteral("the audio input stopped (error %1)").arg(int(d->source->error())));
    });
    return true;
}

void QtAudioStreams::stopCapture()
{
    if (d->source) {
        d->source->disconnect(this);
        d->source->stop();
        d->source.reset();
    }
    d->captureSink.close();
}

bool QtAudioStreams::startPlayback(AudioProcessor *processor, QString *error)
{
    stopPlayback();
    d->sink = std::make_unique<QAudioSink>(d->outputDevice, streamFormat());
    d->sink->setBufferSize(kPlaybackBufferBytes);
    d->playbackIo = d->sink->start();
    if (!d->playbackIo || d->sink->error() != QAudio::NoError) {
        if (error)
            *error = QStringLiteral("the audio output did not start (error %1)").arg(int(d->sink->error()));
        stopPlayback();
        return false;
    }
    // The processor is stored only after a successful start, so pump never renders into a sink
    // that failed.
    d->playback = processor;
    connect(d->sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && d->sink && d->sink->error() != QAudio::NoError)
            emit playbackFailed(QStringLiteral("the audio output stopped (error %1)").arg(int(d->sink->error())));
    });
    // The timer is created once, parented to this object, and reused across restarts.
    if (!d->pumpTimer) {
        d->pumpTimer = new QTimer(this);
        d->pumpTimer->setTimerType(Qt::PreciseTimer);
        connect(d->pumpTimer, &QTimer::timeout, this, &QtAudioStreams::pump);
    }
    // The first pump fills the sink at once instead of waiting for the first 5 ms tick.
    pump();
    d->pumpTimer->start(5);
    return true;
}

void QtAudioStreams::stopPlayback()
{
    if (d->pumpTimer)
        d->pumpTimer->stop();
    if (d->sink) {
        d->sink->disconnect(this);
        d->sink->stop();
        d->sink.reset();
    }
    d->playbackIo = nullptr;
    // Clearing these makes any pump call that is still queued return without doing anything.
    d->playback = nullptr;
}

void QtAudioStreams::pump()
{
    if (!d->sink || !d->playbackIo || !d->playback)
        return;
    // Writes at most 100 ms at a time and only what the sink can take, rounded down to whole
    // frames, so rendering stays in frame steps. Less than one frame of free space writes nothing.
    const qint64 freeSamples = std::min<qint64>(d->sink->bytesFree() / 2, kPumpSamples);
    const qint64 n = freeSamples / kFrameSamples * kFrameSamples;
    if (n <= 0)
        return;
    d->playback->renderPlayback(d->pumpBuffer.data(), size_t(n));
    d->playbackIo->write(reinterpret_cast<const char *>(d->pumpBuffer.data()), n * 2);
}

} // namespace lumetra
