// Voice path figures over loopback: the delay from the app's capture to the other
// participant's received audio, stage by stage, the CPU share of the whole voice path
// with the microphone on in "strong" mode, and the app's memory while connected. Starts
// its own livekit-server on loopback and a Python participant; prints the figures.
//   build/bench/voice/lumetra_bench_voice [seconds] [capture period in samples, 480] [noise mode, strong] [noecho]
//
// Stages are told apart by timestamps on one clock (CLOCK_MONOTONIC) at: the moment each
// 10 ms frame's middle sample is played into the capture backend, the capture callback
// that hands the frame on, the processing thread's output (which calls the engine's
// capture at once), and the participant's receipt of each AudioStream frame. Between
// two points the delay is where the second envelope lines up best with the first
// (levels interpolated, 0.5 ms steps). Inside the engine and the participant, the
// participant's WebRTC statistics give the jitter buffer and the round trip.
#include "LiveKitAudioProcessing.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"
#include "StampedCapture.h"
#include "TappedMedia.h"
#include "VoiceMedia.h"
#include "VoiceSession.h"
#include "audio_runtime.h"
#include "speech_fixture.h"

#include "Host.h"
#include "KeyValueStore.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace lumetra;
using namespace lumetra::test;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The delay d at which `later` best follows `earlier` (Pearson correlation of the levels,
// `earlier` interpolated linearly at each of `later`'s times minus d).
EnvelopeMatch delayOf(const std::vector<AudioCollector::Frame> &earlier, const std::vector<AudioCollector::Frame> &later,
                      double maxDelay)
{
    EnvelopeMatch best;
    if (earlier.size() < 2 || later.empty())
        return best;
    for (double d = 0; d <= maxDelay + 1e-9; d += 0.0005) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        int n = 0;
        size_t k = 0;
        for (const auto &r : later) {
            const double t = r.time - d;
            if (t < earlier.front().time || t >= earlier.back().time)
                continue;
            while (earlier[k + 1].time <= t)
                ++k;
            const double w = (t - earlier[k].time) / (earlier[k + 1].time - earlier[k].time);
            const double a = earlier[k].rms * (1 - w) + earlier[k + 1].rms * w;
            sa += a, sb += r.rms, saa += a * a, sbb += r.rms * r.rms, sab += a * r.rms;
            ++n;
        }
        if (n < 10)
            continue;
        const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        const double c = va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
        if (c > best.correlation)
            best = {c, d, n};
    }
    return best;
}

int fail(const QString &what)
{
    std::fprintf(stderr, "voice bench: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    initAudioRuntime();
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 10;
    const int period = argc > 2 ? std::clamp(atoi(argv[2]), 32, 4800) : kFrameSamples;
    const QString mode = noiseModeName(noiseModeFromString(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString()));

    QString error;
    LiveKitTestServer server;
    if (!server.start(&error))
        return fail(error);
    QTemporaryDir dir;
    lumetra::testing::SpeechFixture speech;
    if (!lumetra::testing::makeSpeechFixture(dir.path(), 25.0, -20.0, speech, &error))
        return fail(error);
    std::vector<int16_t> input(speech.mix.size());
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = int16_t(std::lround(std::clamp(speech.mix[i], -1.0f, 1.0f) * 32767.0f));

    MemoryKeyValueStore store;
    Preferences preferences(&store);
    preferences.setNoiseMode(mode);
    preferences.setEchoCancellation(argc <= 4 || QByteArray(argv[4]) != "noecho");
    NullHost host;
    LiveKitEngine engine;
    LiveKitRoom room(engine);
    LiveKitAudioProcessing processing(engine);
    StampedCapture *capture = nullptr;
    TappedMedia media(
        room,
        [&] {
            auto streams = std::make_unique<StampedCapture>(input, speech.speech, period);
            capture = streams.get();
            return std::make_unique<AudioEngine>(std::make_unique<StaticAudioDevices>(), std::move(streams));
        },
        &processing,
        [&] {
            return MicrophoneSettings{preferences.microphoneGain(), noiseModeFromString(preferences.noiseMode()),
                                      preferences.noiseStrength()};
        });
    QtClock clock;
    ManualReachability network;
    const QString roomName = QStringLiteral("bench");
    VoiceSession::Services services{
        &room, &media,
        [&](const QString &, const QObject *, Callback<VoiceToken> done) {
            done(VoiceToken{server.url(), server.token(QStringLiteral("app"), roomName, QStringLiteral("App"))});
        },
        &preferences, &host, &store, &clock, &network};
    VoiceSession session(services);
    session.start();
    const double rssBefore = residentMiB();

    Channel channel;
    channel.id = roomName;
    channel.name = roomName;
    session.join(channel);
    if (!QTest::qWaitFor([&] { return session.connected(); }, 20000))
        return fail(QStringLiteral("no connection: ") + session.errorText());

    PythonPeer peer;
    if (!peer.start(&error))
        return fail(error);
    peer.send({{"cmd", "connect"}, {"url", server.url()}, {"token", server.token("peer", roomName, "Peer")}});
    if (peer.waitFor(QStringLiteral("connected"), 20000).isEmpty())
        return fail(QStringLiteral("participant did not connect: ") + peer.stderrText());

    session.toggleMicrophone();
    if (!QTest::qWaitFor([&] { return session.microphoneOn(); }, 10000))
        return fail(QStringLiteral("microphone: ") + session.errorText());
    QTest::qWait(1000);

    // CPU over the recording: the participant is another process, so this is the app alone.
    const double cpu0 = cpuSeconds();
    const double wall0 = monotonicSeconds();
    peer.send({{"cmd", "stats"}});
    const QJsonObject statsBefore = peer.waitFor(QStringLiteral("stats"), 10000);
    peer.send({{"cmd", "record"}, {"identity", "app"}, {"seconds", seconds}});
    const QJsonObject recorded = peer.waitFor(QStringLiteral("recorded"), (seconds + 20) * 1000);
    const double cpu = (cpuSeconds() - cpu0) / (monotonicSeconds() - wall0);
    const double rssConnected = residentMiB();
    if (recorded.isEmpty())
        return fail(QStringLiteral("no recording: ") + peer.stderrText());

    peer.send({{"cmd", "stats"}});
    const QJsonObject statsAfter = peer.waitFor(QStringLiteral("stats"), 10000);

    const auto received = framesFromJson(recorded.value(QStringLiteral("frames")).toArray());
    const auto spoken = capture->spoken();
    const auto captured = capture->captured();
    const auto handedOn = media.envelope();
    double captureWait = 0;
    for (size_t k = 0; k < spoken.size(); ++k)
        captureWait += captured[k].time - spoken[k].time;
    captureWait /= double(std::max<size_t>(1, spoken.size()));
    const EnvelopeMatch chain = delayOf(captured, handedOn, 0.1);
    const EnvelopeMatch onward = delayOf(handedOn, received, 0.3);
    const EnvelopeMatch whole = delayOf(spoken, received, 0.4);
    const auto number = [](const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toDouble(); };
    const double emitted = number(statsAfter, "jitter_emitted") - number(statsBefore, "jitter_emitted");
    const double jitterBuffer =
        emitted > 0 ? (number(statsAfter, "jitter_delay") - number(statsBefore, "jitter_delay")) / emitted : 0;
    const double jitterTarget = emitted > 0
        ? (number(statsAfter, "jitter_target") - number(statsBefore, "jitter_target")) / emitted : 0;
    const double networkDelay = number(statsAfter, "rtt"); // two legs (app -> server -> participant), each half a round trip
    const double engineRest = onward.delaySeconds - jitterBuffer - networkDelay;

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("voice path over loopback (livekit-server, mode \"%s\", echo cancellation %s, %d s, capture period "
                "%d samples, load average %.2f)\n",
                qPrintable(mode), preferences.echoCancellation() ? "on" : "off", seconds, period, load[0]);
    std::printf("  stage                                              delay    how known\n");
    std::printf("  capture block (mid-frame sample -> callback)      %5.1f ms  measured, %zu frames\n",
                captureWait * 1000, spoken.size());
    std::printf("  chain (processing thread: echo, 480->128->480,    %5.1f ms  measured, correlation %.3f\n"
                "         RNNoise, gate, gain) -> engine capture\n", chain.delaySeconds * 1000, chain.correlation);
    std::printf("  engine source queue, Opus packets, decoding and   %5.1f ms  the rest of the next line\n"
                "         the participant's 10 ms pull\n", engineRest * 1000);
    std::printf("  network (loopback, through the server)            %5.1f ms  participant's round-trip time\n",
                networkDelay * 1000);
    std::printf("  participant's jitter buffer                       %5.1f ms  its statistics (target %.1f ms)\n",
                jitterBuffer * 1000, jitterTarget * 1000);
    std::printf("  = engine capture -> participant's AudioStream     %5.1f ms  measured, correlation %.3f\n",
                onward.delaySeconds * 1000, onward.correlation);
    std::printf("  capture -> participant, whole                     %5.1f ms  measured, correlation %.3f over %d frames\n",
                whole.delaySeconds * 1000, whole.correlation, whole.pairs);
    std::printf("  CPU, whole app process       : %.1f %% of one core\n", cpu * 100.0);
    std::printf("  resident memory              : %.1f MiB connected with microphone on (%.1f MiB before joining)\n",
                rssConnected, rssBefore);

    session.leave();
    session.end();
    peer.send({{"cmd", "quit"}});
    server.stop();
    return 0;
}
