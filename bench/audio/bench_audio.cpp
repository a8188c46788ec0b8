// The microphone chain's cost per 128-frame render block, per noise mode and per RNNoise
// build, as microseconds and as a share of one core at real time (a block is 2.667 ms of
// audio); and each build's noise removal and speech keeping on the speech-in-noise fixture.
// Ends with the build the program ships and why.
#include "audio_runtime.h"
#include "microphone_pipeline.h"
#include "rnnoise/rnnoise_builds.h"
#include "speech_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <map>
#include <string>

using namespace lumetra;
using namespace lumetra::testing;

namespace {

// Audio time covered by one render block, in microseconds. A 128-frame block is about 2667 µs, so
// core_pct = 100 * us / kBlockUs; for example, 80 µs of CPU per block is 3% of a core.
constexpr double kBlockUs = 1e6 * kRenderFrames / kSampleRate;

// Filled once in main before any benchmark is registered; chainBlock reads only its mix, and
// main's quality pass measures against the whole fixture.
testing::SpeechFixture g_fixture;
// chainBlock writes each entry after its run. The result table and the choice read the
// "<build>/strong" entries. When a benchmark filter skips a run, its key is missing.
std::map<std::string, double> g_blockUs; // "<build>/<mode>" -> µs per block

// Only "v2" selects the v2 build; every other id, including a misspelt one, falls back to the
// classic build.
const RnnoiseBuild *buildById(const std::string &id)
{
    return id == "v2" ? &rnnoiseV2Build() : &rnnoiseClassicBuild();
}

// Builds a microphone pipeline for one build and one settings value, then feeds the fixture mix
// through the slot one block at a time. It times the loop with this thread's CPU clock rather than
// the library's own timer.
void chainBlock(benchmark::State &state, std::string buildId, MicrophoneSettings settings)
{
    const RnnoiseBuild *build = buildById(buildId);
    AudioChainSlot slot;
    // The settings lambda holds a reference to this function's parameter, which outlives the chain
    // because destroy() runs before the function returns. The second lambda makes a denoiser for
    // whatever channel count the pipeline asks for, using the chosen build.
    MicrophonePipeline chain([&] { return settings; },
                             [build](int channels) { return RnnoiseDenoiser::create(channels, *build); });
    // init must precede any process call, and destroy follows the timed loop.
    chain.init(slot);
    const std::vector<float> &in = g_fixture.mix;
    RenderBlock bi, bo;
    // The input is mono, so only channel 0 of the input block is filled.
    bi.channels = 1;
    size_t at = 0;
    // Thread CPU time, so other load on a shared machine does not count.
    const auto cpuNs = [] {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    };
    const double start = cpuNs();
    for (auto _ : state) {
        // Wraps to the start when less than a whole block is left, so the tail is never fed. For
        // example, a 1000-sample mix gives seven blocks (896 samples), then restarts at 0.
        if (at + kRenderFrames > in.size())
            at = 0;
        std::memcpy(bi.data[0], in.data() + at, sizeof bi.data[0]);
        at += kRenderFrames;
        slot.process(bi, bo);
        // Reading one output sample keeps the processing from being optimised away.
        benchmark::DoNotOptimize(bo.data[0][0]);
    }
    // The span covers the whole loop, so the copy into bi and the loop overhead are included in
    // the per-block figure.
    const double ns = cpuNs() - start;
    chain.destroy();
    const double us = ns / 1000.0 / double(state.iterations());
    state.counters["us_per_block"] = us;
    state.counters["core_pct"] = 100.0 * us / kBlockUs;
    // Strong mode at strength 0 gets a "-nogate" suffix so that its entry does not overwrite the
    // strong entry at strength 40.
    g_blockUs[buildId + "/" + noiseModeName(settings.noiseMode).toStdString() +
              (settings.noiseMode == NoiseMode::Strong && settings.noiseStrength == 0 ? "-nogate" : "")] = us;
}

// Registers four runs per build: off, standard, strong at strength 40, and strong at strength 0
// (no gate).
void registerAll()
{
    for (const char *id : {"classic", "v2"}) {
        const std::string b = id;
        benchmark::RegisterBenchmark(("chain/" + b + "/off").c_str(), chainBlock, b,
                                     MicrophoneSettings{100, NoiseMode::Off, 40});
        benchmark::RegisterBenchmark(("chain/" + b + "/standard").c_str(), chainBlock, b,
                                     MicrophoneSettings{100, NoiseMode::Standard, 40});
        benchmark::RegisterBenchmark(("chain/" + b + "/strong").c_str(), chainBlock, b,
                                     MicrophoneSettings{100, NoiseMode::Strong, 40});
        benchmark::RegisterBenchmark(("chain/" + b + "/strong-strength0").c_str(), chainBlock, b,
                                     MicrophoneSettings{100, NoiseMode::Strong, 0});
    }
}

// One build's suppression on the fixture, measured twice: without the gate and with it.
struct Quality
{
    Suppression alone; // strength 0: RNNoise only
    Suppression gated; // strength 40
};

} // namespace

int main(int argc, char **argv)
{
    initAudioRuntime();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    // The process exits with 1 when the temporary directory is unusable or the fixture cannot be
    // built. 5.0 is the speech-over-noise margin that the printed title reports.
    if (!dir.isValid() || !makeSpeechFixture(dir.path(), 5.0, kFixtureSpeechDb, g_fixture, &error)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }

    // Quality is measured offline over the whole mix before the benchmarks run, so it does not
    // depend on any benchmark filter.
    std::map<std::string, Quality> quality;
    for (const char *id : {"classic", "v2"}) {
        const RnnoiseBuild &b = *buildById(id);
        Quality q;
        q.alone = measureSuppression(g_fixture, runChainOver(g_fixture.mix, {100, NoiseMode::Strong, 0}, b));
        q.gated = measureSuppression(g_fixture, runChainOver(g_fixture.mix, {100, NoiseMode::Strong, 40}, b));
        quality[id] = q;
    }

    registerAll();
    // Benchmark flags such as a filter are parsed only here, after the quality pass.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nSpeech in fan noise and key clicks (speech %.0f dBFS, 5 dB over the noise), \"strong\" mode:\n",
                kFixtureSpeechDb);
    std::printf("%-8s %-30s %16s %16s %18s %18s %12s %12s\n", "build", "model", "noise drop s=0", "speech s=0",
                "noise drop s=40", "gate adds (best)", "us/block", "core %");
    for (const char *id : {"classic", "v2"}) {
        const Quality &q = quality[id];
        // -1 marks a strong run that was filtered out, and the core % column then prints -1 as
        // well.
        const double us = g_blockUs.count(std::string(id) + "/strong") ? g_blockUs[std::string(id) + "/strong"] : -1;
        // The largest extra drop the gate adds on any one stretch, compared only up to the shorter
        // list. For example, alone {10, 12} and gated {14, 13} give max(4, 1) = 4; the value
        // starts at 0, so it is never negative.
        double gateAdds = 0;
        for (size_t i = 0; i < q.gated.stretchDropDb.size() && i < q.alone.stretchDropDb.size(); ++i)
            gateAdds = std::max(gateAdds, q.gated.stretchDropDb[i] - q.alone.stretchDropDb[i]);
        std::printf("%-8s %-30s %13.1f dB %+13.1f dB %15.1f dB %15.1f dB %12.1f %11.2f%%\n", id,
                    buildById(id)->model, q.alone.noiseDropDb, q.alone.speechChangeDb, q.gated.noiseDropDb, gateAdds,
                    us, us < 0 ? -1 : 100 * us / kBlockUs);
    }

    // The choice: among the builds that remove at least 20 dB of noise and keep speech
    // within 3 dB, the cheapest; the goals are < 3% of a core (classic) and < 15% (v2).
    const char *best = nullptr;
    // Only a build that passes the quality bar and has a measured strong run can be picked.
    for (const char *id : {"classic", "v2"}) {
        const Quality &q = quality[id];
        const std::string key = std::string(id) + "/strong";
        if (q.alone.noiseDropDb < 20.0 || std::fabs(q.alone.speechChangeDb) > 3.0 || !g_blockUs.count(key))
            continue;
        // A strictly cheaper build replaces the current pick, so on a tie the earlier one in the
        // list (classic) stays.
        if (!best || g_blockUs[key] < g_blockUs[std::string(best) + "/strong"])
            best = id;
    }
    // The shipped build comes from defaultRnnoiseBuild, independent of the rule; the rule's pick
    // is only compared against it, and the program returns 0 either way.
    const RnnoiseBuild &shipped = defaultRnnoiseBuild();
    std::printf("\nShipped build: %s (%s, %s).\n", shipped.id, shipped.model, shipped.package);
    if (best) {
        std::printf("Rule (>= 20 dB noise removed, speech within 3 dB, then least CPU) picks: %s%s\n", best,
                    std::string(best) == shipped.id ? " - the shipped one." : " - NOT the shipped one.");
        for (const char *id : {"classic", "v2"}) {
            const Quality &q = quality[id];
            // Uses the same two quality thresholds as the choice, ignoring CPU.
            const bool fit = q.alone.noiseDropDb >= 20.0 && std::fabs(q.alone.speechChangeDb) <= 3.0;
            std::printf("  %s: %s (noise down %.1f dB, speech %+.1f dB, %.2f%% of a core; goal %s)\n", id,
                        fit ? "meets the quality bar" : "misses the quality bar", q.alone.noiseDropDb,
                        q.alone.speechChangeDb, 100 * g_blockUs[std::string(id) + "/strong"] / kBlockUs,
                        std::string(id) == "classic" ? "< 3%" : "< 15%");
        }
    } else {
        std::printf("No build met the quality bar on this fixture (or the benchmarks were filtered out).\n");
    }
    return 0;
}
