#pragma once
// The app's media with a tap on the processed microphone frames: the time of the first
// frame handed to the room (the source's start), and how many followed.

#include "LiveKitTestKit.h"
#include "VoiceMedia.h"

#include <atomic>

namespace lumetra::test {

class TappedMedia final : public VoiceMedia
{
public:
    using VoiceMedia::VoiceMedia;
    void onCaptureFrame(const int16_t *samples, int count) override
    {
        double expected = 0;
        first.compare_exchange_strong(expected, monotonicSeconds());
        frames.fetch_add(1);
        VoiceMedia::onCaptureFrame(samples, count);
    }
    std::atomic<double> first{0};
    std::atomic<int> frames{0};
};

} // namespace lumetra::test
