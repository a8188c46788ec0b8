/*
 * Bridges the room and the audio engine. Each remote track becomes a mixer stream fed from
 * onRemoteAudio, and the microphone is captured through the engine and a MicrophonePipeline, with
 * frames handed to the room by onCaptureFrame. engine() creates the engine on first use and wires
 * its device, playback and capture signals. Other methods either go through engine() or check
 * m_engine first. onRemoteAudio reads only the trackSid→stream route table under its mutex. The
 * Echo adapter sees both the capture and the played mix.
 */
#include "VoiceMedia.h"

#include <QLoggingCategory>

#include <algorithm>

namespace lumetra {

namespace {
Q_LOGGING_CATEGORY(lcMedia, "lumetra.voice.media")
const QString kMicrophoneFailed = QStringLiteral("Не удалось открыть микрофон.");
} // namespace

// The capture's echo cancellation, noise suppression and gain control, by the room
// engine's audio processing, with the playback mix as the far end.
class VoiceMedia::Echo final : public EchoProcessor
{
public:
    explicit Echo(AudioProcessing *processing) : m_processing(processing) {}
    void configure(const CaptureSettings &s) override
    {
        // With a null processing object, every call is a no-op.
        if (m_processing)
            m_processing->configure({s.echoCancellation, s.noiseSuppression, s.autoGainControl});
    }
    void processNearEnd(int16_t *frame) override
    {
        if (m_processing)
            m_processing->processCapture(frame, 1);
    }
    void feedFarEnd(const int16_t *frame) override
    {
        if (m_processing)
            m_processing->processPlayback(frame, 1);
    }

private:
    AudioProcessing *m_processing;
};

VoiceMedia::VoiceMedia(Room &room, EngineFactory engineFactory, AudioProcessing *processing,
                       MicrophonePipeline::SettingsSupplier settings, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_factory(std::move(engineFactory))
    , m_processing(processing)
    , m_chainSettings(std::move(settings))
{
    // The room delivers remote audio to onRemoteAudio until the destructor clears the sink.
    m_room.setRemoteAudioSink(this);
}

VoiceMedia::~VoiceMedia()
{
    // The sink is cleared first so that no remote audio arrives while streams are torn down.
    m_room.setRemoteAudioSink(nullptr);
    closeCapture();
    clearRemotes();
    if (m_engine) {
        m_engine->stopPlayback();
        m_engine->setEchoProcessor(nullptr);
    }
}

AudioEngine &VoiceMedia::engine()
{
    if (!m_engine) {
        m_engine = m_factory();
        // The engine's echo processing and the room's capture hand-over may allocate or
        // lock: they run on the processing thread, never on the audio thread.
        m_engine->processor().setProcessingThread(true);
        m_echo = std::make_unique<Echo>(m_processing);
        connect(m_engine.get(), &AudioEngine::devicesChanged, this, &VoiceMedia::devicesChanged);
        // A device list change also restarts playback that is wanted but has stopped.
        connect(m_engine.get(), &AudioEngine::devicesChanged, this, &VoiceMedia::retryPlayback);
        connect(m_engine.get(), &AudioEngine::playbackBlockedChanged, this, &VoiceMedia::playbackBlockedChanged);
        connect(m_engine.get(), &AudioEngine::captureFailed, this, [this] {
            qCWarning(lcMedia) << "capture failed:" << m_engine->errorText();
            // A failure while no capture is open is only logged.
            if (m_captureOpen)
                setCaptureFailing(true);
        });
        // A vanished output gives way to the default at once.
        connect(m_engine.get(), &AudioEngine::playbackFailed, this, [this] {
            qCWarning(lcMedia) << "playback failed:" << m_engine->errorText();
            retryPlayback();
        });
    }
    return *m_engine;
}

bool VoiceMedia::startPlayback()
{
    AudioEngine &e = engine();
    m_playbackWanted = true;
    const QString chosen = e.outputDevice();
    // A chosen output that is no longer listed is replaced by the default before playback starts.
    if (chosen != kDefaultDevice && !e.deviceSource().contains(kAudioOutput, chosen))
        e.setOutputDevice(kDefaultDevice);
    // The mix is the echo canceller's far end from the first played frame on.
    e.setEchoProcessor(m_echo.get());
    if (e.playing())
        return true;
    const bool ok = e.startPlayback();
    if (!ok)
        qCWarning(lcMedia) << "playback did not start:" << e.errorText();
    return ok;
}

void VoiceMedia::retryPlayback()
{
    // Retries only playback that startPlayback asked for, that stopPlayback did not cancel, and
    // that is not running.
    if (m_playbackWanted && m_engine && !m_engine->playing())
        startPlayback();
}

void VoiceMedia::stopPlayback()
{
    m_playbackWanted = false;
    if (m_engine)
        m_engine->stopPlayback();
}

bool VoiceMedia::playbackBlocked() const
{
    return m_engine && m_engine->playbackBlocked();
}

void VoiceMedia::addRemote(const QString &identity, const QString &trackSid, float gain)
{
    // A known track keeps its stream and gain; setGain changes it.
    if (m_tracks.contains(trackSid))
        return;
    auto stream = engine().mixer().addStream();
    stream->setGain(gain);
    m_tracks.insert(trackSid, {identity, stream});
    // Only m_routes, which onRemoteAudio reads, is written under the lock; m_tracks is not.
    std::lock_guard lock(m_routeMutex);
    m_routes.insert(trackSid, stream);
}

void VoiceMedia::removeRemote(const QString &trackSid)
{
    const auto it = m_tracks.find(trackSid);
    if (it == m_tracks.end())
        return;
    const Track track = it.value();
    // The route goes first, then the mixer stream, so no new route lookup finds a stream that is
    // leaving the mixer.
    m_tracks.erase(it);
    {
        std::lock_guard lock(m_routeMutex);
        m_routes.remove(trackSid);
    }
    if (m_engine)
        m_engine->mixer().removeStream(track.stream);
}

void VoiceMedia::clearRemotes()
{
    // The keys are copied first because removeRemote erases from m_tracks.
    const QStringList sids = m_tracks.keys();
    for (const QString &sid : sids)
        removeRemote(sid);
}

QStringList VoiceMedia::remoteIdentities() const
{
    QStringList out;
    // One identity may own several tracks; each identity is listed once.
    for (const auto &t : m_tracks)
        if (!out.contains(t.identity))
            out.append(t.identity);
    return out;
}

void VoiceMedia::setGain(const QString &identity, float gain)
{
    // Applies to every track the identity owns.
    for (const auto &t : std::as_const(m_tracks))
        if (t.identity == identity)
            t.stream->setGain(gain);
}

float VoiceMedia::gainOf(const QString &identity) const
{
    for (const auto &t : m_tracks)
        if (t.identity == identity)
            return t.stream->gain();
    // -1 marks an identity with no track.
    return -1.0f;
}

size_t VoiceMedia::bufferedOf(const QString &trackSid) const
{
    const auto it = m_tracks.find(trackSid);
    return it == m_tracks.end() ? 0 : it->stream->buffered();
}

bool VoiceMedia::openCapture(const CaptureSettings &settings, const QString &device, QString *error)
{
    AudioEngine &e = engine();
    // Any earlier capture and pipeline are torn down first, so a second open starts from scratch
    // with a new pipeline.
    closeCapture();
    m_settings = settings;
    m_echo->configure(settings);
    e.setEchoProcessor(m_echo.get());
    // A device the engine refuses falls back to the default. A refused default is not retried.
    if (!e.setInputDevice(device) && device != kDefaultDevice)
        e.setInputDevice(kDefaultDevice);
    m_pipeline = std::make_unique<MicrophonePipeline>(m_chainSettings);
    m_pipeline->init(e.chainSlot());
    e.setFrameSink(this);
    if (!e.startCapture()) {
        qCWarning(lcMedia) << "capture did not start:" << e.errorText();
        *error = kMicrophoneFailed;
        closeCapture();
        return false;
    }
    m_captureOpen = true;
    setCaptureFailing(false);
    return true;
}

bool VoiceMedia::restartCapture(const CaptureSettings &settings, const QString &device, QString *error)
{
    // With no capture open there is nothing to restart, and this counts as success.
    if (!m_captureOpen)
        return true;
    AudioEngine &e = engine();
    e.stopCapture();
    m_settings = settings;
    m_echo->configure(settings);
    if (!e.setInputDevice(device) && device != kDefaultDevice)
        e.setInputDevice(kDefaultDevice);
    // The existing pipeline is restarted on the chain slot rather than rebuilt as in openCapture.
    m_pipeline->restart(e.chainSlot());
    if (!e.startCapture()) {
        qCWarning(lcMedia) << "capture did not restart:" << e.errorText();
        *error = kMicrophoneFailed;
        // Unlike openCapture, a failed restart leaves capture open and marked failing, so
        // retryCapture can try again later.
        setCaptureFailing(true);
        return false;
    }
    setCaptureFailing(false);
    return true;
}

bool VoiceMedia::retryCapture(const QString &device)
{
    // false means no capture is open; true means it is already running.
    if (!m_captureOpen)
        return false;
    if (!m_captureFailing)
        return true;
    AudioEngine &e = engine();
    if (!e.setInputDevice(device) && device != kDefaultDevice)
        e.setInputDevice(kDefaultDevice);
    if (!e.startCapture())
        return false;
    setCaptureFailing(false);
    return true;
}

void VoiceMedia::setCaptureFailing(bool failing)
{
    if (m_captureFailing == failing)
        return;
    m_captureFailing = failing;
    emit captureFailingChanged();
}

void VoiceMedia::closeCapture()
{
    // Capture stops and the frame sink is cleared before the pipeline is destroyed. The chain slot
    // is collected only after that.
    if (m_engine) {
        m_engine->stopCapture();
        m_engine->setFrameSink(nullptr);
    }
    if (m_pipeline) {
        m_pipeline->destroy();
        m_pipeline.reset();
    }
    if (m_engine)
        m_engine->chainSlot().collect();
    m_captureOpen = false;
    setCaptureFailing(false);
}

QList<AudioDeviceInfo> VoiceMedia::devices()
{
    return engine().devices();
}

QString VoiceMedia::activeDevice(const QString &kind)
{
    AudioEngine &e = engine();
    const QString id = kind == kAudioInput ? e.inputDevice() : e.outputDevice();
    // An empty id from the engine reads as the default.
    return id.isEmpty() ? kDefaultDevice : id;
}

bool VoiceMedia::switchActiveDevice(const QString &kind, const QString &id)
{
    AudioEngine &e = engine();
    // A device that is not (or no longer) there is refused.
    if (id != kDefaultDevice && !e.deviceSource().contains(kind, id))
        return false;
    return kind == kAudioInput ? e.setInputDevice(id) : e.setOutputDevice(id);
}

bool VoiceMedia::deviceMoved(const QString &kind) const
{
    // A move counts only while the engine also names a device in use for that kind.
    return m_engine && m_engine->deviceMoved(kind) && !m_engine->deviceInUse(kind).isEmpty();
}

QString VoiceMedia::movedFromLabel(const QString &kind) const
{
    return m_engine ? m_engine->movedFromLabel(kind) : QString();
}

QString VoiceMedia::deviceInUseLabel(const QString &kind) const
{
    return m_engine ? m_engine->deviceInUseLabel(kind) : QString();
}

void VoiceMedia::onRemoteAudio(const QString &, const QString &trackSid, const int16_t *samples, int frames,
                               int sampleRate, int channels)
{
    // Frames at another rate, or with no channels, are dropped rather than resampled.
    if (sampleRate != kSampleRate || channels < 1)
        return;
    // The shared_ptr copy keeps the stream valid even if removeRemote runs after the lock is
    // released.
    std::shared_ptr<PlaybackStream> stream;
    {
        std::lock_guard lock(m_routeMutex);
        stream = m_routes.value(trackSid);
    }
    if (!stream)
        return;
    // Keep the playback latency bounded: drop what would push the stream past 200 ms.
    if (stream->buffered() > size_t(kSampleRate / 5))
        return;
    if (channels == 1) {
        stream->write(samples, size_t(frames));
        return;
    }
    // Interleaved multichannel audio is reduced to its first channel in chunks of kFrameSamples.
    // With 2 channels, output sample i of the chunk at start is samples[2*(start+i)].
    int16_t mono[kFrameSamples];
    for (int start = 0; start < frames; start += kFrameSamples) {
        const int n = std::min(kFrameSamples, frames - start);
        for (int i = 0; i < n; ++i)
            mono[i] = samples[(start + i) * channels];
        stream->write(mono, size_t(n));
    }
}

void VoiceMedia::onCaptureFrame(const int16_t *samples, int count)
{
    // Only frames of exactly the room's capture size are handed to the room; others are dropped.
    if (count == Room::kCaptureFrameSamples)
        m_room.captureFrame(samples);
}

} // namespace lumetra
