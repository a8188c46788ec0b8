#include "playback_mixer.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

PlaybackStream::PlaybackStream(size_t capacity) : m_ring(capacity), m_gain(1.0f) {}

size_t PlaybackStream::write(const int16_t *samples, size_t n)
{
    size_t done = 0;
    float buf[256];
    while (done < n) {
        const size_t k = std::min<size_t>(256, n - done);
        for (size_t i = 0; i < k; ++i)
            buf[i] = float(samples[done + i]) / 32768.0f;
        const size_t put = m_ring.push(buf, k);
        done += put;
        if (put < k)
            break;
    }
    return done;
}

size_t PlaybackStream::write(const float *samples, size_t n)
{
    return m_ring.push(samples, n);
}

void PlaybackStream::setGain(float factor)
{
    m_gain.setTarget(std::clamp(std::isfinite(factor) ? factor : 1.0f, 0.0f, 2.0f));
}

void PlaybackStream::mixInto(float *out, int n)
{
    n = std::min(n, kFrameSamples);
    // A stream that ran dry waits until it holds 20 ms again before it plays on, so a
    // producer with jitter gives one short gap instead of a stutter.
    if (!m_primed && m_ring.available() < kPrimeSamples)
        return;
    const size_t got = m_ring.pop(m_scratch, size_t(n));
    m_primed = got == size_t(n);
    // Until the stream first sounds, its gain is simply what was set: a participant at 0 %
    // (or a deafened user) never hears the start of a new stream.
    if (!m_sounding)
        m_gain.snap();
    m_sounding = m_sounding || got > 0;
    std::fill(m_scratch + got, m_scratch + n, 0.0f); // an underrun plays silence
    m_gain.apply(m_scratch, n);
    for (int i = 0; i < n; ++i)
        out[i] += m_scratch[i];
}

void Limiter::process(float *x, int n)
{
    float g = m_gain;
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        const float wanted = a > kCeiling ? kCeiling / a : 1.0f;
        if (wanted < g)
            g = wanted;
        else
            g += (wanted - g) * m_release;
        x[i] = std::clamp(x[i] * g, -1.0f, 1.0f);
    }
    m_gain = g;
}

PlaybackMixer::PlaybackMixer() = default;
PlaybackMixer::~PlaybackMixer() = default;

std::shared_ptr<PlaybackStream> PlaybackMixer::addStream(size_t capacity)
{
    auto s = std::make_shared<PlaybackStream>(capacity);
    m_streams.push_back(s);
    publish();
    return s;
}

void PlaybackMixer::removeStream(const std::shared_ptr<PlaybackStream> &stream)
{
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    publish();
}

void PlaybackMixer::publish()
{
    auto list = std::make_unique<StreamList>();
    list->streams = m_streams;
    m_list.publish(std::move(list));
}

void PlaybackMixer::collect()
{
    m_list.collect();
}

void PlaybackMixer::mix(float *out, int n)
{
    std::fill(out, out + n, 0.0f);
    if (StreamList *list = m_list.acquire()) {
        for (const auto &s : list->streams)
            s->mixInto(out, n);
    }
    m_limiter.process(out, n);
}

} // namespace lumetra
