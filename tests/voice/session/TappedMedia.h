#pragma once
// The app's media with a tap on the processed microphone frames: the time of the first
// frame handed to the room (the source's start), how many followed, and for the first
// kMaxFrames of them the time each was handed on and its level (the chain's output
// envelope; preallocated, so the tap neither allocates nor locks).

#include "LiveKitTestKit.h"
#include "VoiceMedia.h"

#include <array>
#include <atomic>
#include <cmath>

namespace lumetra::test {

class TappedMedia final : public VoiceMedia
{
public:
    static constexpr int kMaxFrames = 6000; // 60 s

    using VoiceMedia::VoiceMedia;
    void onCaptureFrame(const int16_t *samples, int count) override
    {
        const double now = monotonicSeconds();
        double expected = 0;
        first.compare_exchange_strong(expected, now);
        const int k = frames.load(std::memory_order_relaxed);
        if (k < kMaxFrames) {
            double sum = 0;
            for (int i = 0; i < count; ++i)
                sum += double(samples[i]) * samples[i];
            handedOn[size_t(k)] = {now, count > 0 ? std::sqrt(sum / count) / 32768.0 : 0.0};
        }
        frames.store(k + 1, std::memory_order_release);
        VoiceMedia::onCaptureFrame(samples, count);
    }
    // The frames handed on so far (read from another thread after frames).
    std::vector<AudioCollector::Frame> envelope() const
    {
        const int n = std::min(frames.load(std::memory_order_acquire), kMaxFrames);
        return {handedOn.begin(), handedOn.begin() + n};
    }
    std::atomic<double> first{0};
    std::atomic<int> frames{0};
    std::array<AudioCollector::Frame, kMaxFrames> handedOn{};
};

} // namespace lumetra::test
