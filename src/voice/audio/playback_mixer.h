#pragma once
// Playback: any number of remote streams, each fed through its own lock-free ring by the
// voice worker and read by the audio thread, each with a gain 0..2 that moves smoothly,
// summed and passed through a limiter.
#include "audio_block.h"
#include "gain_stage.h"
#include "handoff.h"
#include "spsc_ring.h"

#include <memory>
#include <vector>

namespace lumetra {

class PlaybackStream
{
public:
    static constexpr size_t kDefaultCapacity = kSampleRate / 2; // 500 ms
    static constexpr size_t kPrimeSamples = kSampleRate / 50;   // 20 ms
    explicit PlaybackStream(size_t capacity = kDefaultCapacity);

    // Producer thread (one): mono 48 kHz samples; returns how many fitted (a full ring
    // takes no more; the producer can watch buffered() to keep its latency down).
    size_t write(const int16_t *samples, size_t n);
    size_t write(const float *samples, size_t n);

    // Any thread: the volume as a factor 0..2 (1 = 100 %); the audio thread moves to it
    // with a 20 ms time constant.
    void setGain(float factor);
    float gain() const { return m_gain.target(); }

    size_t buffered() const { return m_ring.available(); }

    // Audio thread: adds n samples of this stream, at its gain, to out.
    void mixInto(float *out, int n);

private:
    SpscRing<float> m_ring;
    GainStage m_gain;
    bool m_sounding = false; // audio thread
    bool m_primed = false;   // audio thread
    float m_scratch[kFrameSamples];
};

// A peak limiter: instant attack, 100 ms release, ceiling just under full scale, so a loud
// mix is turned down rather than clipped or wrapped.
class Limiter
{
public:
    static constexpr float kCeiling = 0.98f;
    void process(float *samples, int n);
    float reduction() const { return m_gain; }

private:
    float m_gain = 1.0f;
    float m_release = float(1.0 - std::exp(-1.0 / (0.1 * kSampleRate)));
};

class PlaybackMixer
{
public:
    PlaybackMixer();
    ~PlaybackMixer();

    // Control thread.
    std::shared_ptr<PlaybackStream> addStream(size_t capacity = PlaybackStream::kDefaultCapacity);
    void removeStream(const std::shared_ptr<PlaybackStream> &stream);
    void collect();
    int streamCount() const { return int(m_streams.size()); }

    // Audio thread: n (<= 480) samples of the limited mix.
    void mix(float *out, int n);

private:
    struct StreamList
    {
        std::vector<std::shared_ptr<PlaybackStream>> streams;
    };
    void publish();

    std::vector<std::shared_ptr<PlaybackStream>> m_streams; // control thread's copy
    Handoff<StreamList> m_list;
    Limiter m_limiter;
};

} // namespace lumetra
