#pragma once
// The audio thread's work, free of any device: capture samples are cut into 10 ms frames
// for echo cancellation, run through the microphone chain in 128-frame render blocks and
// handed on as 10 ms frames; playback is the limited mix of the remote streams, also fed
// to echo cancellation as the far end. Nothing here allocates, locks or waits.
//
// With a processing thread (setProcessingThread(true)), the audio thread only cuts and
// mixes: the near-end and far-end frames go through lock-free rings to the processing
// thread, which runs echo processing, the chain and the hand-over. That is for echo
// processors and frame sinks that call into something which may allocate or lock (the
// voice engine).
#include "echo_processor.h"
#include "microphone_pipeline.h"
#include "playback_mixer.h"
#include "spsc_ring.h"
#include "thread_priority.h"

#include <atomic>
#include <cstdint>
#include <numeric>
#include <semaphore>
#include <thread>

namespace lumetra {

// A fixed-size sample queue used on one thread only.
template <int N>
class SampleQueue
{
public:
    int size() const { return m_count; }
    int space() const { return N - m_count; }
    void push(const float *x, int n)
    {
        for (int i = 0; i < n; ++i) {
            m_buf[(m_head + m_count) % N] = x[i];
            ++m_count;
        }
    }
    void pop(float *x, int n)
    {
        for (int i = 0; i < n; ++i) {
            x[i] = m_buf[m_head];
            m_head = (m_head + 1) % N;
        }
        m_count -= n;
    }

private:
    float m_buf[N];
    int m_head = 0;
    int m_count = 0;
};

class AudioProcessor
{
public:
    // Samples the 480 -> 128 -> 480 re-blocking holds back: the chain's output is primed
    // with this much silence, the most a frame's end can miss of a whole render block,
    // so every frame that comes in completes a frame that goes out (96 samples, 2 ms).
    static constexpr int kReblockingDelay = kRenderFrames - std::gcd(kFrameSamples, kRenderFrames);

    AudioProcessor();
    ~AudioProcessor();
    AudioProcessor(const AudioProcessor &) = delete;
    AudioProcessor &operator=(const AudioProcessor &) = delete;

    // Control thread, while no stream runs: starts or ends the processing thread.
    void setProcessingThread(bool on);
    bool hasProcessingThread() const { return m_worker.joinable(); }
    // The priority the processing thread obtained (real-time where permitted, else a
    // raised nice value); Unknown until the thread has tried.
    ThreadPriority processingPriority() const { return m_priority.load(std::memory_order_acquire); }
    // Frames the processing thread had no room for (it fell 320 ms behind).
    uint64_t framesDropped() const { return m_dropped.load(std::memory_order_relaxed); }

    AudioChainSlot &chainSlot() { return m_slot; }
    PlaybackMixer &mixer() { return m_mixer; }

    // Any thread. The audio thread may still be inside the previous object while this
    // returns; AudioEngine swaps them on its audio thread, which settles that. The
    // processing thread is waited for here.
    void setFrameSink(CaptureFrameSink *sink);
    void setEchoProcessor(EchoProcessor *echo);

    // Audio thread: captured mono 48 kHz samples, any count.
    void processCapture(const int16_t *samples, size_t count);
    // Audio thread: the next count mono 48 kHz samples to play.
    void renderPlayback(int16_t *out, size_t count);

    // Control thread: frees what the audio thread has let go of.
    void collect();

private:
    void nearEndFrame();
    void processNearEnd(int16_t *frame);
    void runWorker();
    void waitForPass();

    AudioChainSlot m_slot;
    PlaybackMixer m_mixer;
    std::atomic<CaptureFrameSink *> m_sink{nullptr};
    std::atomic<EchoProcessor *> m_echo{nullptr};

    int16_t m_near[kFrameSamples];
    int m_nearFill = 0;
    SampleQueue<2048> m_chainIn;
    SampleQueue<2048> m_chainOut;
    RenderBlock m_blockIn;
    RenderBlock m_blockOut;
    float m_frame[kFrameSamples];
    int16_t m_frame16[kFrameSamples];

    int16_t m_play[kFrameSamples];
    int m_playPos = kFrameSamples; // samples of m_play already handed out
    float m_mix[kFrameSamples];

    // The processing thread.
    static constexpr size_t kRingFrames = 32;
    SpscRing<int16_t> m_nearRing{kFrameSamples * kRingFrames};
    SpscRing<int16_t> m_farRing{kFrameSamples * kRingFrames};
    int16_t m_workNear[kFrameSamples];
    int16_t m_workFar[kFrameSamples];
    std::counting_semaphore<1 << 20> m_wake{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_inPass{false};
    std::atomic<bool> m_deferred{false};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<ThreadPriority> m_priority{ThreadPriority::Unknown};
    std::thread m_worker;
};

inline int16_t toInt16(float x)
{
    const float c = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
    return int16_t(std::lrint(c * 32767.0f));
}

} // namespace lumetra
