#include "audio_processor.h"

#include <cstring>

namespace lumetra {

AudioProcessor::AudioProcessor()
{
    m_blockIn.channels = 1;
    m_blockIn.silence();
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
    if (EchoProcessor *echo = m_echo.load(std::memory_order_acquire))
        echo->processNearEnd(m_near);
    for (int i = 0; i < kFrameSamples; ++i)
        m_frame[i] = float(m_near[i]) / 32768.0f;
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
        if (CaptureFrameSink *sink = m_sink.load(std::memory_order_acquire))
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
            if (EchoProcessor *echo = m_echo.load(std::memory_order_acquire))
                echo->feedFarEnd(m_play);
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
