/*
 * Runs capture and playback: a device source lists devices, a stream backend moved onto a
 * dedicated time-critical thread drives the streams, and one processor is handed to both streams.
 * Control-thread calls prepare a device directly, then start or stop streams through
 * onAudioThread, a blocking hop to that thread. Flags and the error text change only through
 * setters that emit on change. followDevices restarts a stream when its vanished device is listed
 * again.
 */
#include "audio_engine.h"

#include <utility>

namespace lumetra {

AudioEngine::AudioEngine(std::unique_ptr<AudioDeviceSource> devices, std::unique_ptr<AudioStreamBackend> streams,
                         QObject *parent)
    : QObject(parent), m_devices(std::move(devices)), m_streams(std::move(streams)),
      m_processor(std::make_unique<AudioProcessor>())
{
    m_thread.setObjectName(QStringLiteral("lumetra-audio"));
    m_thread.start(QThread::TimeCriticalPriority);
    m_streams->moveToThread(&m_thread);
    connect(m_devices.get(), &AudioDeviceSource::changed, this, &AudioEngine::followDevices);
    connect(m_devices.get(), &AudioDeviceSource::changed, this, &AudioEngine::devicesChanged);
    // The backend emits these signals from the audio thread, so the lambdas run queued on this
    // object's thread. A playback failure also marks playback blocked; a capture failure does not.
    connect(m_streams.get(), &AudioStreamBackend::captureFailed, this, [this](const QString &error) {
        setError(error);
        setCapturing(false);
        emit captureFailed();
    });
    connect(m_streams.get(), &AudioStreamBackend::playbackFailed, this, [this](const QString &error) {
        setError(error);
        setPlaying(false);
        setPlaybackBlocked(true);
        emit playbackFailed();
    });
    // What the audio thread let go of (replaced chains, old stream lists) is freed here.
    m_collect.setInterval(500);
    connect(&m_collect, &QTimer::timeout, this, [this] { m_processor->collect(); });
    m_collect.start();
}

std::unique_ptr<AudioEngine> AudioEngine::createDefault(QObject *parent)
{
    return std::make_unique<AudioEngine>(std::make_unique<QtAudioDevices>(), std::make_unique<QtAudioStreams>(),
                                         parent);
}

AudioEngine::~AudioEngine()
{
    // The streams stop on their own thread first, and only then is the thread quit and waited for.
    onAudioThread([this] {
        m_streams->stopCapture();
        m_streams->stopPlayback();
        return true;
    });
    m_thread.quit();
    m_thread.wait();
    m_streams.reset(); // its thread has ended: deleting it here is safe
}

bool AudioEngine::onAudioThread(const std::function<bool()> &f)
{
    bool result = false;
    // BlockingQueuedConnection makes the caller wait until f has run on the backend's thread,
    // which is why the lambda may capture locals by reference. A call made from the audio thread
    // itself would deadlock.
    QMetaObject::invokeMethod(m_streams.get(), [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

void AudioEngine::setFrameSink(CaptureFrameSink *sink)
{
    // The processor's sink is swapped on the audio thread, the thread that starts and stops the
    // streams using that processor.
    onAudioThread([&] {
        m_processor->setFrameSink(sink);
        return true;
    });
}

void AudioEngine::setEchoProcessor(EchoProcessor *echo)
{
    onAudioThread([&] {
        m_processor->setEchoProcessor(echo);
        return true;
    });
}

// Prepare checks the id on this thread and start opens the stream on the audio thread; error is
// filled by whichever step fails. On success the resolved device is recorded, but m_capturing is
// left for the caller to set.
bool AudioEngine::runCapture(const QString &device)
{
    QString error;
    bool ok = m_streams->prepareCapture(device, &error);
    if (ok)
        ok = onAudioThread([&] { return m_streams->startCapture(m_processor.get(), &error); });
    if (!ok)
        setError(error);
    else
        noteStarted(kAudioInput);
    return ok;
}

bool AudioEngine::runPlayback(const QString &device)
{
    QString error;
    bool ok = m_streams->preparePlayback(device, &error);
    if (ok)
        ok = onAudioThread([&] { return m_streams->startPlayback(m_processor.get(), &error); });
    if (!ok)
        setError(error);
    else
        noteStarted(kAudioOutput);
    return ok;
}

bool AudioEngine::startCapture()
{
    const bool ok = runCapture(m_inputDevice);
    setCapturing(ok);
    return ok;
}

void AudioEngine::stopCapture()
{
    onAudioThread([this] {
        m_streams->stopCapture();
        return true;
    });
    setCapturing(false);
}

bool AudioEngine::startPlayback()
{
    const bool ok = runPlayback(m_outputDevice);
    setPlaying(ok);
    // A failed start marks playback blocked; a successful one clears it.
    setPlaybackBlocked(!ok);
    return ok;
}

void AudioEngine::stopPlayback()
{
    onAudioThread([this] {
        m_streams->stopPlayback();
        return true;
    });
    setPlaying(false);
    setPlaybackBlocked(false);
}

bool AudioEngine::setInputDevice(const QString &id)
{
    if (id == m_inputDevice)
        return true;
    // While capture is stopped, the id is only checked and remembered; the next startCapture opens
    // it.
    if (!m_capturing) {
        QString error;
        if (!m_streams->prepareCapture(id, &error)) {
            setError(error);
            return false;
        }
        m_inputDevice = id;
        return true;
    }
    // While capturing, the new device is started. If that fails, capture is restarted on the
    // previous device and the selection stays as it was.
    if (!runCapture(id)) {
        runCapture(m_inputDevice); // back to the device that worked
        return false;
    }
    m_inputDevice = id;
    return true;
}

bool AudioEngine::setOutputDevice(const QString &id)
{
    if (id == m_outputDevice)
        return true;
    if (!m_playing) {
        QString error;
        if (!m_streams->preparePlayback(id, &error)) {
            setError(error);
            return false;
        }
        m_outputDevice = id;
        return true;
    }
    if (!runPlayback(id)) {
        // The fallback's result decides playing and blocked, so if it also fails, playback ends
        // stopped and blocked.
        const bool back = runPlayback(m_outputDevice);
        setPlaying(back);
        setPlaybackBlocked(!back);
        return false;
    }
    m_outputDevice = id;
    return true;
}

void AudioEngine::noteStarted(const QString &kind)
{
    // Records the id the backend resolved the request to, along with that id's current label, and
    // clears the gone flag for that kind.
    const bool input = kind == kAudioInput;
    const QString id = input ? m_streams->captureDevice() : m_streams->playbackDevice();
    const QString label = m_devices->labelOf(kind, id);
    (input ? m_inputStarted : m_outputStarted) = id;
    (input ? m_inputLabel : m_outputLabel) = label;
    (input ? m_inputGone : m_outputGone) = false;
}

QString AudioEngine::deviceInUse(const QString &kind) const
{
    const bool input = kind == kAudioInput;
    // Empty while that side is not running. Otherwise it is the source's current default when
    // deviceMoved(kind) holds, and the id recorded at start when it does not.
    if (!(input ? m_capturing : m_playing))
        return {};
    return deviceMoved(kind) ? m_devices->defaultId(kind) : (input ? m_inputStarted : m_outputStarted);
}

QString AudioEngine::deviceInUseLabel(const QString &kind) const
{
    const QString id = deviceInUse(kind);
    if (id.isEmpty())
        return {};
    if (!deviceMoved(kind))
        return movedFromLabel(kind);
    // An id the source does not list falls back to the label of the "default" entry.
    const QString label = m_devices->labelOf(kind, id);
    return label.isEmpty() ? m_devices->labelOf(kind, kDefaultDevice) : label;
}

void AudioEngine::followDevices()
{
    // A device counts as present when nothing was started, when the recorded id is the
    // placeholder, or when the source lists it.
    const auto listed = [this](const QString &kind, const QString &id) {
        return id.isEmpty() || id == kDefaultDevice || m_devices->contains(kind, id);
    };
    // A vanished device only sets the gone flag and leaves the stream alone. Once it is listed
    // again, std::exchange clears the flag and reports that it was set, so a running capture
    // restarts once. For example, unplugging sets m_inputGone; replugging fires changed(),
    // listed() is then true, and runCapture reopens m_inputDevice.
    if (!listed(kAudioInput, m_inputStarted)) {
        m_inputGone = true;
    } else if (std::exchange(m_inputGone, false) && m_capturing) {
        if (!runCapture(m_inputDevice)) {
            setCapturing(false);
            emit captureFailed();
        }
    }
    if (!listed(kAudioOutput, m_outputStarted)) {
        m_outputGone = true;
    } else if (std::exchange(m_outputGone, false) && m_playing) {
        const bool ok = runPlayback(m_outputDevice);
        setPlaying(ok);
        setPlaybackBlocked(!ok);
    }
}

void AudioEngine::setCapturing(bool on)
{
    // Each of these setters emits its signal only on a real change, so repeated calls with the
    // same value stay quiet.
    if (on != m_capturing) {
        m_capturing = on;
        emit capturingChanged();
    }
}

void AudioEngine::setPlaying(bool on)
{
    if (on != m_playing) {
        m_playing = on;
        emit playingChanged();
    }
}

void AudioEngine::setPlaybackBlocked(bool on)
{
    if (on != m_playbackBlocked) {
        m_playbackBlocked = on;
        emit playbackBlockedChanged();
    }
}

void AudioEngine::setError(const QString &text)
{
    if (text != m_errorText) {
        m_errorText = text;
        emit errorTextChanged();
    }
}

} // namespace lumetra
