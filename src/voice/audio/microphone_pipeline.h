#pragma once
// MicrophonePipeline: the microphone processing chain. Depending on the noise mode it runs
// RNNoise, then a NoiseGate, then a gain for the microphone volume:
//   "off", "standard": source -> gain
//   "strong", strength 0: source -> denoiser -> gain
//   "strong", strength > 0: source -> denoiser -> gate -> gain
// The chain's operations run on a control thread; the graph runs in an AudioChainSlot on
// the audio thread. They meet only through atomics and hand-offs.
#include "audio_block.h"
#include "gain_stage.h"
#include "handoff.h"
#include "noise_gate.h"
#include "rnnoise_denoiser.h"

#include <QString>

#include <functional>
#include <memory>

namespace lumetra {

enum class NoiseMode { Off, Standard, Strong };

// "off", "standard", "strong"; anything else is "strong".
NoiseMode noiseModeFromString(const QString &text);
QString noiseModeName(NoiseMode mode);

// The microphone settings the chain reads: the preferences microphoneGain (percent,
// 0..200), noiseMode and noiseStrength (0..100).
struct MicrophoneSettings
{
    double gain = 100.0;
    NoiseMode noiseMode = NoiseMode::Strong;
    double noiseStrength = 40.0;
};

// The graph one chain built; lives on the audio thread once published.
class MicrophoneGraph
{
public:
    MicrophoneGraph(std::unique_ptr<RnnoiseDenoiser> denoiser, float gain);
    void process(const RenderBlock &in, RenderBlock &out); // audio thread

    RnnoiseDenoiser *denoiser() const { return m_denoiser.get(); }
    Handoff<NoiseGate> &gate() { return m_gate; }
    GainStage &gain() { return m_gain; }

private:
    std::unique_ptr<RnnoiseDenoiser> m_denoiser;
    Handoff<NoiseGate> m_gate;
    GainStage m_gain;
    RenderBlock m_a;
    RenderBlock m_b;
};

// Where a chain runs: the capture side of the audio engine (always 48 kHz), or a plain
// loop in tests and tools. process() is called on the audio thread, one render block at a
// time; with no chain installed the audio passes unchanged.
class AudioChainSlot
{
public:
    int sampleRate() const { return kSampleRate; }
    void process(const RenderBlock &in, RenderBlock &out); // audio thread
    void install(std::unique_ptr<MicrophoneGraph> graph) { m_graph.publish(std::move(graph)); }
    void collect();                                          // control thread

private:
    Handoff<MicrophoneGraph> m_graph;
};

class MicrophonePipeline
{
public:
    using SettingsSupplier = std::function<MicrophoneSettings()>;
    // Makes the denoiser for "strong" mode (default: RNNoise from the shipped build).
    using DenoiserFactory = std::function<std::unique_ptr<RnnoiseDenoiser>(int maxChannels)>;

    static constexpr const char *kName = "lumetra-microphone";

    explicit MicrophonePipeline(SettingsSupplier settings, DenoiserFactory denoiserFactory = {});
    ~MicrophonePipeline();
    MicrophonePipeline(const MicrophonePipeline &) = delete;
    MicrophonePipeline &operator=(const MicrophonePipeline &) = delete;

    QString name() const { return QString::fromLatin1(kName); }

    // Builds the graph for the current settings and installs it in the slot.
    void init(AudioChainSlot &context);
    // Rebuilds with freshly read settings; the new graph replaces the old one in one step.
    void restart(AudioChainSlot &context);
    // Tells the denoiser to destroy itself and removes the graph from its slot.
    void destroy();

    // microphoneGain changed: the gain moves towards gain/100 with a 0.02 s time constant.
    void levelUpdate();
    // noiseStrength changed: a new gate for the new strength (or none); the mode stays.
    void strengthUpdate();

    NoiseMode mode() const { return m_mode; }
    double strength() const { return m_strength; }
    bool active() const { return m_context != nullptr; }
    bool hasDenoiser() const { return m_graph && m_graph->denoiser(); }
    // False when mode "strong" could not start RNNoise: the chain then sends silence.
    bool denoiserReady() const { return hasDenoiser() && m_graph->denoiser()->ready(); }
    bool hasGate() const { return m_hasGate; }

private:
    void wire();
    void teardown(bool clearSlot);

    SettingsSupplier m_settings;
    DenoiserFactory m_denoiserFactory;
    NoiseMode m_mode = NoiseMode::Standard;
    double m_strength = 0.0;
    AudioChainSlot *m_context = nullptr;
    MicrophoneGraph *m_graph = nullptr; // owned by the slot once installed
    bool m_hasGate = false;
};

} // namespace lumetra
