#include "audio_processor.h"

#include <chrono>
#include <cstring>

namespace lumetra {

AudioProcessor::AudioProcessor()
{
    m_blockIn.channels = 1;
    m_blockIn.silence();
    const float primer[kReblockingDelay] = {};
    m_chainOut.push(primer, kReblockingDelay);
}

AudioProcessor::~AudioProcessor()
{
    setProcessingThread(false);
}

void AudioProcessor::setProcessingThread(bool on)
{
    if (on == m_worker.joinable())
        return;
    if (on) {
        m_stop.store(false);
        m_priority.store(ThreadPriority::Unknown);
        m_worker = std::thread([this] { runWorker(); });
        m_deferred.store(true, std::memory_order_release);
        return;
    }
    m_deferred.store(false, std::memory_order_release);
    m_stop.store(true);
    m_wake.release();
    m_worker.join();
    m_nearRing.skip(m_nearRing.available());
    m_farRing.skip(m_farRing.available());
}

void AudioProcessor::setFrameSink(CaptureFrameSink *sink)
{
    m_sink.store(sink);
    waitForPass();
}

void AudioProcessor::setEchoProcessor(EchoProcessor *echo)
{
    m_echo.store(echo);
    waitForPass();
}

void AudioProcessor::waitForPass()
{
    // A pass that read the previous object marked itself first; once it is over the
    // object is no longer used (sequentially consistent order on both sides).
    if (!m_worker.joinable() || m_worker.get_id() == std::this_thread::get_id())
        return;
    while (m_inPass.load())
        std::this_thread::yield();
}

void AudioProcessor::runWorker()
{
    // Its frames are due every 10 ms: a busy machine must not starve it.
    m_priority.store(raiseCurrentThreadPriority(), std::memory_order_release);
    while (!m_stop.load()) {
        // Woken for each frame the audio thread queues; the timeout only bounds a stop.
        m_wake.try_acquire_for(std::chrono::milliseconds(100));
        m_inPass.store(true);
        // The far end first: the echo canceller sees what was played before the
        // microphone frames that may carry its echo.
        while (m_farRing.available() >= size_t(kFrameSamples)) {
            m_farRing.pop(m_workFar, kFrameSamples);
            if (EchoProcessor *echo = m_echo.load())
                echo->feedFarEnd(m_workFar);
        }
        while (m_nearRing.available() >= size_t(kFrameSamples)) {
            m_nearRing.pop(m_workNear, kFrameSamples);
            processNearEnd(m_workNear);
        }
        m_inPass.store(false);
    }
}

void AudioProcessor::processCapture(const int16_t *samples, size_t count)
{
    while (count > 0) {
        const size_t k = std::min<size_t>(count, size_t(kFrameSamples - m_nearFill));
        std::memcpy(m_near + m_nearFill, samples, k * sizeof(int16_t));
        m_nearFill += int(k);
        samples += k;
        count -= k;
        if (m_nearFill == kFrameSamples) {
            nearEndFrame();
            m_nearFill = 0;
        }
    }
}

void AudioProcessor::nearEndFrame()
{
    if (m_deferred.load(std::memory_order_acquire)) {
        // Whole frames only: a frame that does not fit is dropped.
        if (m_nearRing.capacity() - m_nearRing.available() >= size_t(kFrameSamples)) {
            m_nearRing.push(m_near, kFrameSamples);
            m_wake.release();
        } else {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    processNearEnd(m_near);
}

void AudioProcessor::processNearEnd(int16_t *frame)
{
    // Sequentially consistent loads: a processing-thread pass marks itself before them
    // (see waitForPass()).
    if (EchoProcessor *echo = m_echo.load())
        echo->processNearEnd(frame);
    for (int i = 0; i < kFrameSamples; ++i)
        m_frame[i] = float(frame[i]) / 32768.0f;
    m_chainIn.push(m_frame, kFrameSamples);
    while (m_chainIn.size() >= kRenderFrames) {
        m_chainIn.pop(m_blockIn.data[0], kRenderFrames);
        m_slot.process(m_blockIn, m_blockOut);
        m_chainOut.push(m_blockOut.data[0], kRenderFrames);
    }
    while (m_chainOut.size() >= kFrameSamples) {
        m_chainOut.pop(m_frame, kFrameSamples);
        for (int i = 0; i < kFrameSamples; ++i)
            m_frame16[i] = toInt16(m_frame[i]);
        if (CaptureFrameSink *sink = m_sink.load())
            sink->onCaptureFrame(m_frame16, kFrameSamples);
    }
}

void AudioProcessor::renderPlayback(int16_t *out, size_t count)
{
    while (count > 0) {
        if (m_playPos == kFrameSamples) {
            m_mixer.mix(m_mix, kFrameSamples);
            for (int i = 0; i < kFrameSamples; ++i)
                m_play[i] = toInt16(m_mix[i]);
            if (m_deferred.load(std::memory_order_acquire)) {
                if (m_farRing.capacity() - m_farRing.available() >= size_t(kFrameSamples)) {
                    m_farRing.push(m_play, kFrameSamples);
                    m_wake.release();
                }
            } else if (EchoProcessor *echo = m_echo.load(std::memory_order_acquire)) {
                echo->feedFarEnd(m_play);
            }
            m_playPos = 0;
        }
        const size_t k = std::min<size_t>(count, size_t(kFrameSamples - m_playPos));
        std::memcpy(out, m_play + m_playPos, k * sizeof(int16_t));
        m_playPos += int(k);
        out += k;
        count -= k;
    }
}

void AudioProcessor::collect()
{
    m_slot.collect();
    m_mixer.collect();
}

} // namespace lumetra
