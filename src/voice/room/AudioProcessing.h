#pragma once

#include <cstdint>

namespace lumetra {

// Echo cancellation, noise suppression and gain control for the microphone, with the
// playback mix as the far end that the echo canceller removes. Works on 10 ms frames of
// 48 kHz audio (480 samples per channel, interleaved int16).
class AudioProcessing {
public:
    static constexpr int kRate = 48000;
    static constexpr int kFrameSamples = 480;

    struct Switches {
        bool echoCancellation = false;
        bool noiseSuppression = false;
        bool gainControl = false;
        bool operator==(const Switches &) const = default;
    };

    virtual ~AudioProcessing() = default;

    // (Re)builds the processing with these switches; false when it could not be built
    // (frames then pass unchanged).
    virtual bool configure(const Switches &switches) = 0;
    virtual Switches switches() const = 0;
    // Processes one near-end (microphone) frame in place.
    virtual bool processCapture(int16_t *frame, int channels = 1) = 0;
    // Feeds one far-end frame (what is being played), unchanged.
    virtual bool processPlayback(const int16_t *frame, int channels = 1) = 0;
    // Delay between a far-end frame being fed and its echo reaching processCapture().
    virtual void setStreamDelayMs(int delayMs) = 0;
};

} // namespace lumetra
