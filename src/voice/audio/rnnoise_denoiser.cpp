/*
 * Buffers 128-frame render blocks into 480-sample frames for one frame processor per channel. The
 * processors share one RnnoiseInstance and pick their channel by index. process() passes each
 * channel's block to Channel::step, which stores it in a 1920-sample ring, runs one frame at four
 * fixed write positions per ring cycle, and returns samples from 512 behind the block just
 * written.
 */
#include "rnnoise_denoiser.h"

#include "rnnoise/rnnoise_build.h"

#include <algorithm>

namespace lumetra {

namespace {

class RnnoiseFrameProcessor final : public FrameProcessor
{
public:
    RnnoiseFrameProcessor(std::shared_ptr<RnnoiseInstance> instance, int index)
        : m_instance(std::move(instance)), m_index(index)
    {
    }
    int frameSize() const override { return m_instance->frameSize(); }
    void processFrame(float *frame) override { m_instance->process(m_index, frame); }

private:
    std::shared_ptr<RnnoiseInstance> m_instance;
    int m_index;
};

constexpr float kScale = 32767.0f;

} // namespace

std::vector<std::unique_ptr<FrameProcessor>> makeRnnoiseProcessors(const RnnoiseBuild &build, int channels)
{
    std::vector<std::unique_ptr<FrameProcessor>> out;
    // A null instance gives an empty vector, which leaves the denoiser unready. Each processor
    // holds a share of the instance, so the instance is freed with the last processor.
    std::shared_ptr<RnnoiseInstance> instance = RnnoiseInstance::create(build, channels);
    if (!instance)
        return out;
    for (int i = 0; i < channels; ++i)
        out.push_back(std::make_unique<RnnoiseFrameProcessor>(instance, i));
    return out;
}

RnnoiseDenoiser::RnnoiseDenoiser(int maxChannels, std::vector<std::unique_ptr<FrameProcessor>> processors)
    : m_maxChannels(std::clamp(maxChannels, 0, RenderBlock::kMaxChannels))
{
    // The denoiser stays unready if there are fewer processors than channels, or if any processor
    // is null or has a frame size other than kFrameSamples. Extra processors are checked too, then
    // dropped.
    if (int(processors.size()) < m_maxChannels)
        return;
    for (const auto &p : processors) {
        if (!p || p->frameSize() != kFrameSamples)
            return;
    }
    static_assert(kRenderFrames == 128, "the ring positions assume 128-frame render blocks");
    m_channels.resize(size_t(m_maxChannels));
    for (int c = 0; c < m_maxChannels; ++c)
        m_channels[size_t(c)].processor = std::move(processors[size_t(c)]);
    m_ready = true;
}

std::unique_ptr<RnnoiseDenoiser> RnnoiseDenoiser::create(int maxChannels, const RnnoiseBuild &build)
{
    return std::make_unique<RnnoiseDenoiser>(maxChannels, makeRnnoiseProcessors(build, maxChannels));
}

RnnoiseDenoiser::~RnnoiseDenoiser() = default;

void RnnoiseDenoiser::Channel::step(const float *in, float *out)
{
    std::memcpy(ring + write, in, sizeof(float) * kRenderFrames);
    write = (write + kRenderFrames) % kRingSize;
    // Each 15-block cycle runs four frames, 1920 samples in all. Example: the block that moves
    // write to 512 completes samples 0..511, so frame goes from 1440 to 0 and samples 0..479 are
    // processed. The frames at 480, 960 and 1440 follow at 1024, 1536 and 128.
    if (write == 128 || write == 512 || write == 1024 || write == 1536) {
        frame = (frame + kFrameSamples) % kRingSize;
        float *f = ring + frame;
        for (int i = 0; i < kFrameSamples; ++i)
            f[i] *= kScale;
        processor->processFrame(f);
        for (int i = 0; i < kFrameSamples; ++i)
            f[i] /= kScale;
    }
    // (write + 1280) % 1920 is 512 before the start of the block just written. For example, write
    // 640 reads 0..127, a frame already processed. In the first cycle this region is still zeros.
    std::memcpy(out, ring + (write + 1280) % kRingSize, sizeof(float) * kRenderFrames);
}

bool RnnoiseDenoiser::process(const RenderBlock &in, RenderBlock &out)
{
    out.silence();
    out.channels = std::max(1, in.channels);
    if (destroyed())
        return false;
    // An unready denoiser, or an empty block, still returns true and outputs silence. Input
    // channels above m_maxChannels stay silent.
    if (!m_ready || in.channels <= 0)
        return true;
    const int n = std::min(in.channels, m_maxChannels);
    for (int c = 0; c < n; ++c)
        m_channels[size_t(c)].step(in.data[c], out.data[c]);
    return true;
}

} // namespace lumetra
