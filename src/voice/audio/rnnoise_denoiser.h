#pragma once
// RnnoiseDenoiser: runs a frame processor (RNNoise) over 480-sample frames taken from a
// 1920-sample ring fed with 128-frame render blocks. The output is the input delayed by
// exactly 512 samples; the first 512 output samples are silent.
#include "audio_block.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lumetra {

struct RnnoiseBuild;

// Processes one frame of one channel in place. Samples arrive in 16-bit scale (x 32767).
class FrameProcessor
{
public:
    virtual ~FrameProcessor() = default;
    virtual int frameSize() const = 0;
    virtual void processFrame(float *frame) = 0;
};

// Makes one frame processor per channel: RNNoise states, or a stand-in in tests.
std::vector<std::unique_ptr<FrameProcessor>> makeRnnoiseProcessors(const RnnoiseBuild &build, int channels);

class RnnoiseDenoiser
{
public:
    static constexpr int kRingSize = 1920;
    static constexpr int kDelay = 512;

    // processors: one per channel up to maxChannels. Empty, or any with a frame size other
    // than 480, leaves the denoiser without RNNoise: it then outputs silence.
    RnnoiseDenoiser(int maxChannels, std::vector<std::unique_ptr<FrameProcessor>> processors);
    // With RNNoise from the given build (created here, off the audio thread).
    static std::unique_ptr<RnnoiseDenoiser> create(int maxChannels, const RnnoiseBuild &build);
    ~RnnoiseDenoiser();

    // Audio thread. Returns whether it still needs to run (false once destroyed).
    bool process(const RenderBlock &in, RenderBlock &out);

    // Any thread: the "destroy" message. From the next block on the denoiser outputs
    // silence and reports that it no longer needs to run; its RNNoise states are freed
    // with the object, off the audio thread.
    void destroy() { m_destroyed.store(true, std::memory_order_release); }
    bool destroyed() const { return m_destroyed.load(std::memory_order_acquire); }
    bool ready() const { return m_ready; }
    int maxChannels() const { return m_maxChannels; }

private:
    struct Channel
    {
        std::unique_ptr<FrameProcessor> processor;
        float ring[kRingSize] = {};
        int write = 0;
        int frame = 960;
        void step(const float *in, float *out);
    };

    int m_maxChannels;
    bool m_ready = false;
    std::vector<Channel> m_channels;
    std::atomic<bool> m_destroyed{false};
};

} // namespace lumetra
