#pragma once

#include "AudioProcessing.h"
#include "FfiHandle.h"

#include <array>
#include <atomic>
#include <mutex>

namespace lumetra {

class LiveKitEngine;

// AudioProcessing by the engine's audio processing module (WebRTC's). The engine is
// loaded on the first configure(). processCapture() and processPlayback() may run on
// two different threads (one each); configure() may run on any thread.
class LiveKitAudioProcessing : public AudioProcessing {
public:
    explicit LiveKitAudioProcessing(LiveKitEngine &engine);
    ~LiveKitAudioProcessing() override;

    bool configure(const Switches &switches) override;
    Switches switches() const override;
    bool processCapture(int16_t *frame, int channels = 1) override;
    bool processPlayback(const int16_t *frame, int channels = 1) override;
    void setStreamDelayMs(int delayMs) override;

private:
    static constexpr int kMaxChannels = 2;
    bool process(bool reverse, int16_t *frame, int channels);

    LiveKitEngine &m_engine;
    mutable std::mutex m_configMutex;
    Switches m_switches;
    FfiHandle m_apm;
    std::atomic<uint64_t> m_apmId{0};
    std::array<int16_t, kFrameSamples * kMaxChannels> m_playback{};
};

} // namespace lumetra
