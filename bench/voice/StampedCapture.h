#pragma once
// A capture backend for the voice benchmark: plays a recording into the engine in device
// periods of a chosen size, paced by CLOCK_MONOTONIC, and notes for every 10 ms frame when
// its middle sample was "spoken" and when the capture callback handed it on, with the
// level of the same stretch of `reference` (the clean speech under the noisy input). Playback is taken and discarded at the same pace. Preallocated: the callback
// neither allocates nor locks.
#include "LiveKitTestKit.h"
#include "audio_backend.h"
#include "audio_devices.h"
#include "audio_processor.h"

#include <QTimer>

#include <atomic>
#include <cmath>
#include <vector>

namespace lumetra::test {

class StampedCapture final : public AudioStreamBackend
{
public:
    static constexpr int kMaxFrames = 6000;

    StampedCapture(std::vector<int16_t> input, std::vector<float> reference, int periodSamples)
        : m_input(std::move(input)), m_reference(std::move(reference)), m_period(periodSamples), m_chunk(size_t(periodSamples)),
          m_spoken(kMaxFrames), m_captured(kMaxFrames), m_silence(size_t(kFrameSamples))
    {
    }
    bool prepareCapture(const QString &, QString *) override { return true; }
    bool preparePlayback(const QString &, QString *) override { return true; }
    QString captureDevice() const override { return kDefaultDevice; }
    QString playbackDevice() const override { return kDefaultDevice; }
    bool startCapture(AudioProcessor *processor, QString *) override
    {
        m_capture = processor;
        m_start = monotonicSeconds();
        m_fed = 0;
        run();
        return true;
    }
    void stopCapture() override { m_capture = nullptr; }
    bool startPlayback(AudioProcessor *processor, QString *) override
    {
        m_playback = processor;
        m_playStart = monotonicSeconds();
        m_played = 0;
        run();
        return true;
    }
    void stopPlayback() override { m_playback = nullptr; }

    // Control thread, after the capture stopped or while it runs (frames() first).
    int frames() const { return std::min(m_frames.load(std::memory_order_acquire), kMaxFrames); }
    std::vector<AudioCollector::Frame> spoken() const { return {m_spoken.begin(), m_spoken.begin() + frames()}; }
    std::vector<AudioCollector::Frame> captured() const { return {m_captured.begin(), m_captured.begin() + frames()}; }

private:
    void run()
    {
        if (!m_timer) {
            m_timer = new QTimer(this);
            m_timer->setTimerType(Qt::PreciseTimer);
            connect(m_timer, &QTimer::timeout, this, &StampedCapture::tick);
            m_timer->start(1);
        }
    }
    void tick()
    {
        if (m_capture) {
            const auto due = int64_t((monotonicSeconds() - m_start) * kSampleRate);
            while (m_fed + m_period <= due) {
                for (int i = 0; i < m_period; ++i)
                    m_chunk[size_t(i)] = m_input[size_t(m_fed + i) % m_input.size()];
                const double now = monotonicSeconds(); // the callback's time, before any processing
                m_capture->processCapture(m_chunk.data(), size_t(m_period));
                m_fed += m_period;
                // Every 10 ms frame this period completed.
                for (int64_t f = m_frames.load(std::memory_order_relaxed); (f + 1) * kFrameSamples <= m_fed; ++f) {
                    if (f < kMaxFrames) {
                        const double level = rms(f * kFrameSamples);
                        m_spoken[size_t(f)] = {m_start + (double(f * kFrameSamples) + kFrameSamples / 2.0) / kSampleRate,
                                               level};
                        m_captured[size_t(f)] = {now, level};
                    }
                    m_frames.store(int(f + 1), std::memory_order_release);
                }
            }
        }
        if (m_playback) {
            const auto due = int64_t((monotonicSeconds() - m_playStart) * kSampleRate);
            for (; m_played + kFrameSamples <= due; m_played += kFrameSamples)
                m_playback->renderPlayback(m_silence.data(), kFrameSamples);
        }
    }
    double rms(int64_t from) const
    {
        double sum = 0;
        for (int i = 0; i < kFrameSamples; ++i) {
            const double v = m_reference[size_t(from + i) % m_reference.size()];
            sum += v * v;
        }
        return std::sqrt(sum / kFrameSamples);
    }

    std::vector<int16_t> m_input;
    std::vector<float> m_reference;
    int m_period;
    std::vector<int16_t> m_chunk;
    std::vector<AudioCollector::Frame> m_spoken;
    std::vector<AudioCollector::Frame> m_captured;
    std::vector<int16_t> m_silence;
    AudioProcessor *m_capture = nullptr;
    AudioProcessor *m_playback = nullptr;
    QTimer *m_timer = nullptr;
    double m_start = 0;
    double m_playStart = 0;
    int64_t m_fed = 0;
    int64_t m_played = 0;
    std::atomic<int> m_frames{0};
};

} // namespace lumetra::test
