// Voice path figures over loopback: the delay from the app's capture to the other
// participant's received audio, the CPU share of the whole voice path with the microphone
// on in "strong" mode, and the app's memory while connected. Starts its own
// livekit-server on loopback and a Python participant; prints the figures.
//   build/bench/voice/lumetra_bench_voice [seconds]
#include "LiveKitAudioProcessing.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "LiveKitTestKit.h"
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
    preferences.setNoiseMode(QStringLiteral("strong"));
    NullHost host;
    LiveKitEngine engine;
    LiveKitRoom room(engine);
    LiveKitAudioProcessing processing(engine);
    TappedMedia media(
        room,
        [&] {
            return std::make_unique<AudioEngine>(std::make_unique<StaticAudioDevices>(),
                                                 std::make_unique<FileAudioStreams>(input, true));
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
    peer.send({{"cmd", "record"}, {"identity", "app"}, {"seconds", seconds}});
    const QJsonObject recorded = peer.waitFor(QStringLiteral("recorded"), (seconds + 20) * 1000);
    const double cpu = (cpuSeconds() - cpu0) / (monotonicSeconds() - wall0);
    const double rssConnected = residentMiB();
    if (recorded.isEmpty())
        return fail(QStringLiteral("no recording: ") + peer.stderrText());

    const auto received = framesFromJson(recorded.value(QStringLiteral("frames")).toArray());
    std::vector<AudioCollector::Frame> sent;
    const double t0 = media.first.load();
    const size_t frames = speech.speech.size() / 480;
    for (size_t k = 0; !received.empty() && t0 + k * 0.01 < received.back().time + 0.01; ++k) {
        const size_t f = k % frames;
        sent.push_back({t0 + k * 0.01, lumetra::testing::rmsOf(speech.speech, f * 480, f * 480 + 480)});
    }
    const EnvelopeMatch match = matchEnvelope(sent, received, 1.0);

    std::printf("voice path over loopback (livekit-server, mode \"strong\", %d s)\n", seconds);
    std::printf("  capture -> participant delay : %.0f ms (envelope correlation %.3f over %d frames;\n"
                "                                 includes the denoiser's 10.7 ms and the 10 ms capture block)\n",
                match.delaySeconds * 1000.0, match.correlation, match.pairs);
    std::printf("  CPU, whole app process       : %.1f %% of one core\n", cpu * 100.0);
    std::printf("  resident memory              : %.1f MiB connected with microphone on (%.1f MiB before joining)\n",
                rssConnected, rssBefore);

    session.leave();
    session.end();
    peer.send({{"cmd", "quit"}});
    server.stop();
    return 0;
}
