#pragma once
// A frame sink for engine tests: keeps the processed microphone frames and plays them back
// through a remote stream, standing in for the far side of a call.
#include "audio_processor.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace lumetra::testing {

class LoopbackSink final : public CaptureFrameSink
{
public:
    explicit LoopbackSink(std::shared_ptr<PlaybackStream> loop, size_t capacity = size_t(kSampleRate) * 10)
        : m_loop(std::move(loop)), m_frames(capacity)
    {
    }
    void onCaptureFrame(const int16_t *s, int n) override
    {
        m_thread.store(QThread::currentThread());
        const size_t at = m_count.load(std::memory_order_relaxed);
        if (at + size_t(n) <= m_frames.size()) {
            std::copy(s, s + n, m_frames.begin() + long(at));
            m_count.store(at + size_t(n), std::memory_order_release);
        }
        if (m_loop)
            m_loop->write(s, size_t(n));
    }
    // Read once capture has stopped.
    std::vector<int16_t> captured() const
    {
        return {m_frames.begin(), m_frames.begin() + long(m_count.load(std::memory_order_acquire))};
    }
    QThread *thread() const { return m_thread.load(); }

private:
    std::shared_ptr<PlaybackStream> m_loop;
    std::vector<int16_t> m_frames;
    std::atomic<size_t> m_count{0};
    std::atomic<QThread *> m_thread{nullptr};
};

} // namespace lumetra::testing
