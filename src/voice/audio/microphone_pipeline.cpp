/*
 * Names and parses noise modes and builds the microphone's processing. MicrophonePipeline reads
 * the settings and builds a MicrophoneGraph made of an RNNoise denoiser in strong mode only, an
 * optional noise gate and a gain. It installs the graph into an AudioChainSlot, which runs it on
 * each render block or passes the input through while empty. Gate replacements are published for
 * the audio thread to acquire, while gain changes only move the gain's target. restart() tears
 * down and reinitialises, keeping the old graph in place when the slot is the same.
 */
#include "microphone_pipeline.h"

#include "rnnoise/rnnoise_build.h"

#include <algorithm>

namespace lumetra {

NoiseMode noiseModeFromString(const QString &text)
{
    if (text == QLatin1String("off"))
        return NoiseMode::Off;
    if (text == QLatin1String("standard"))
        return NoiseMode::Standard;
    // Any unrecognised text, the empty string included, falls back to strong.
    return NoiseMode::Strong;
}

QString noiseModeName(NoiseMode mode)
{
    switch (mode) {
    case NoiseMode::Off:
        return QStringLiteral("off");
    case NoiseMode::Standard:
        return QStringLiteral("standard");
    case NoiseMode::Strong:
        break;
    }
    return QStringLiteral("strong");
}

static float gainFactor(double percent)
{
    // Percent to factor, clamped: 150 gives 1.5, 250 gives 2.0, and a negative value gives 0.
    return float(std::clamp(percent, 0.0, 200.0) / 100.0);
}

MicrophoneGraph::MicrophoneGraph(std::unique_ptr<RnnoiseDenoiser> denoiser, float gain)
    : m_denoiser(std::move(denoiser)), m_gain(gain)
{
}

void MicrophoneGraph::process(const RenderBlock &in, RenderBlock &out)
{
    // Each stage present writes its own buffer, which becomes the next stage's input; with neither
    // stage, the input is copied straight out before the gain.
    const RenderBlock *cur = &in;
    if (m_denoiser) {
        m_denoiser->process(*cur, m_a);
        cur = &m_a;
    }
    if (NoiseGate *gate = m_gate.acquire()) {
        gate->process(*cur, m_b);
        cur = &m_b;
    }
    out.copyFrom(*cur);
    m_gain.apply(out);
}

void AudioChainSlot::process(const RenderBlock &in, RenderBlock &out)
{
    if (MicrophoneGraph *g = m_graph.acquire())
        g->process(in, out);
    else
        out.copyFrom(in);
}

void AudioChainSlot::collect()
{
    m_graph.collect();
}

MicrophonePipeline::MicrophonePipeline(SettingsSupplier settings, DenoiserFactory denoiserFactory)
    : m_settings(std::move(settings)), m_denoiserFactory(std::move(denoiserFactory))
{
    // Without a factory, denoisers come from the default RNNoise build.
    if (!m_denoiserFactory) {
        m_denoiserFactory = [](int channels) { return RnnoiseDenoiser::create(channels, defaultRnnoiseBuild()); };
    }
}

MicrophonePipeline::~MicrophonePipeline()
{
    destroy();
}

void MicrophonePipeline::init(AudioChainSlot &context)
{
    const MicrophoneSettings s = m_settings();
    m_mode = s.noiseMode;
    m_strength = std::clamp(s.noiseStrength, 0.0, 100.0);

    std::unique_ptr<RnnoiseDenoiser> denoiser;
    // Only strong mode gets a denoiser, and it is mono; the gate is added by wire().
    if (m_mode == NoiseMode::Strong)
        denoiser = m_denoiserFactory(1);
    auto graph = std::make_unique<MicrophoneGraph>(std::move(denoiser), gainFactor(s.gain));
    m_graph = graph.get();
    m_hasGate = false;
    // The gate is published into the graph before the graph is installed, so the first block it
    // processes already finds the gate.
    wire();
    m_context = &context;
    context.install(std::move(graph));
}

void MicrophonePipeline::restart(AudioChainSlot &context)
{
    // The old graph stays in its slot until the new one replaces it, so no block passes
    // unprocessed in between; a different slot is cleared first.
    teardown(&context != m_context);
    init(context);
}

void MicrophonePipeline::destroy()
{
    teardown(true);
}

void MicrophonePipeline::teardown(bool clearSlot)
{
    // The denoiser is destroyed even when the graph stays in its slot for restart().
    if (m_graph && m_graph->denoiser())
        m_graph->denoiser()->destroy();
    if (m_context && clearSlot)
        m_context->install(nullptr);
    m_graph = nullptr;
    m_context = nullptr;
    m_hasGate = false;
}

void MicrophonePipeline::levelUpdate()
{
    if (!m_graph)
        return;
    // Only the target moves; GainStage ramps towards it, so the change does not click.
    m_graph->gain().setTarget(gainFactor(m_settings().gain));
}

void MicrophonePipeline::strengthUpdate()
{
    const double wanted = std::clamp(m_settings().noiseStrength, 0.0, 100.0);
    // An unchanged strength keeps the current gate, and no new one is built.
    if (wanted == m_strength)
        return;
    m_strength = wanted;
    wire();
}

void MicrophonePipeline::wire()
{
    if (!m_graph)
        return;
    // A gate exists only in strong mode with a strength above zero; otherwise publishing null
    // removes it.
    if (m_mode == NoiseMode::Strong && m_strength > 0) {
        m_graph->gate().publish(std::make_unique<NoiseGate>(NoiseGate::chainOptions(m_strength)));
        m_hasGate = true;
    } else {
        m_graph->gate().publish(nullptr);
        m_hasGate = false;
    }
}

} // namespace lumetra
