/*
 * A stream backend without devices: one precise 5 ms timer drives both capture, fed from an
 * in-memory sample vector, and playback, whose rendered frames are appended to an output vector.
 * Each tick works out from elapsed time how many samples are due and hands whole frames to the
 * processor. The prepare calls only record the device id. The fail flags make a start refuse, or
 * make a running capture fail on the next tick. The timer stops only once both streams are
 * stopped.
 */
#include "audio_backend.h"
#include "audio_processor.h"

#include <QTimer>

namespace lumetra {

FileAudioStreams::FileAudioStreams(std::vector<int16_t> input, bool loop, QObject *parent)
    : AudioStreamBackend(parent), m_input(std::move(input)), m_loop(loop), m_chunk(kFrameSamples)
{
}

FileAudioStreams::~FileAudioStreams() = default;

bool FileAudioStreams::prepareCapture(const QString &deviceId, QString *)
{
    m_captureDevice = deviceId;
    return true;
}

bool FileAudioStreams::preparePlayback(const QString &deviceId, QString *)
{
    m_playbackDevice = deviceId;
    return true;
}

bool FileAudioStreams::startCapture(AudioProcessor *processor, QString *error)
{
    if (m_failCapture.load()) {
        if (error)
            *error = QStringLiteral("capture device refused to start");
        return false;
    }
    m_capture = processor;
    m_captured = 0;
    m_captureClock.start();
    // The timer is made on the first start of either stream and is then shared by both.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &FileAudioStreams::tick);
    }
    m_timer->start(5);
    return true;
}

void FileAudioStreams::stopCapture()
{
    m_capture = nullptr;
    // The timer keeps running while playback still needs it.
    if (m_timer && !m_playback)
        m_timer->stop();
}

bool FileAudioStreams::startPlayback(AudioProcessor *processor, QString *error)
{
    if (m_failPlayback) {
        if (error)
            *error = QStringLiteral("playback device refused to start");
        return false;
    }
    m_playback = processor;
    m_played = 0;
    // Reserves room for 120 more seconds of output, so appending rarely reallocates.
    m_output.reserve(m_output.size() + size_t(kSampleRate) * 120);
    m_playClock.start();
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &FileAudioStreams::tick);
    }
    m_timer->start(5);
    return true;
}

void FileAudioStreams::stopPlayback()
{
    m_playback = nullptr;
    if (m_timer && !m_capture)
        m_timer->stop();
}

void FileAudioStreams::tick()
{
    // Stopping first clears m_capture, so the capture part below is skipped on this tick.
    if (m_capture && m_failCapture.load()) {
        stopCapture();
        emit captureFailed(QStringLiteral("capture device failed"));
    }
    if (m_capture) {
        // Samples due since the start: for example, 25 ms at 48 kHz gives 1200, so two whole
        // 480-sample frames go out and the rest waits for a later tick.
        const qint64 due = m_captureClock.nsecsElapsed() * kSampleRate / 1000000000;
        while (m_captured + kFrameSamples <= due) {
            for (int i = 0; i < kFrameSamples; ++i) {
                // Past the end, looping starts again at the first sample; without looping, or with
                // no input, silence is fed.
                if (m_inputPos >= m_input.size() && m_loop && !m_input.empty())
                    m_inputPos = 0;
                m_chunk[size_t(i)] = m_inputPos < m_input.size() ? m_input[m_inputPos++] : int16_t(0);
            }
            m_capture->processCapture(m_chunk.data(), kFrameSamples);
            m_captured += kFrameSamples;
        }
    }
    if (m_playback) {
        const qint64 due = m_playClock.nsecsElapsed() * kSampleRate / 1000000000;
        while (m_played + kFrameSamples <= due) {
            m_playback->renderPlayback(m_chunk.data(), kFrameSamples);
            m_output.insert(m_output.end(), m_chunk.begin(), m_chunk.end());
            m_played += kFrameSamples;
        }
    }
}

} // namespace lumetra
