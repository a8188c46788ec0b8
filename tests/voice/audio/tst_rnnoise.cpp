// RNNoise really suppresses: the shipped build in "strong" mode on speech in fan noise and
// key clicks made on the spot with espeak-ng and sox.
#include "audio_test_main.h"
#include "microphone_pipeline.h"
#include "rnnoise/rnnoise_build.h"
#include "signals.h"
#include "speech_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;
using namespace lumetra::testing;

class RnnoiseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faultsOutsideGoToThePreviousHandler_data();
    void faultsOutsideGoToThePreviousHandler();
    void instanceAnswersFrameSize();
    void suppressesFanNoiseAndClicksKeepsSpeech();

private:
    QTemporaryDir m_dir;
    SpeechFixture m_fixture;
};

void RnnoiseTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(makeSpeechFixture(m_dir.path(), 5.0, kFixtureSpeechDb, m_fixture, &error), qPrintable(error));
    // The fixture is what it claims: speech about 5 dB over the noise.
    for (auto [b, e] : m_fixture.speechParts) {
        const double snr = toDb(rmsOf(m_fixture.speech, b, e)) - toDb(rmsOf(m_fixture.noise, b, e));
        QVERIFY2(snr > 3.0 && snr < 7.0, qPrintable(QString::number(snr)));
    }
}

namespace {

struct ChildEnd
{
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it
    QByteArray stderrText;
};

// Runs `body` in a child process (stderr captured) and waits for it to end.
ChildEnd inChild(const std::function<void()> &body)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        body();
        _exit(0);
    }
    close(pipeEnds[1]);
    ChildEnd end;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        end.stderrText.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

void previousHandler(int)
{
    const char text[] = "previous handler\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(42);
}

// A write to a page nobody may touch, outside any module.
void faultOutside()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

} // namespace

void RnnoiseTest::faultsOutsideGoToThePreviousHandler_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("outside, default handling") << "outside";
    QTest::newRow("outside, a handler installed before") << "chained";
    QTest::newRow("inside the module's memory") << "inside";
}

// A memory fault elsewhere in the program is not reported as RNNoise's: it reaches the
// handler that was there before (or crashes as usual); one inside a module's guarded
// memory is reported as RNNoise's and aborts.
void RnnoiseTest::faultsOutsideGoToThePreviousHandler()
{
    QFETCH(QString, where);
    const ChildEnd end = inChild([where] {
        if (where == QLatin1String("outside")) {
            signal(SIGSEGV, SIG_DFL);
            installRnnoiseFaultHandler();
            faultOutside();
        } else if (where == QLatin1String("chained")) {
            signal(SIGSEGV, previousHandler);
            installRnnoiseFaultHandler();
            faultOutside();
        } else {
            const RnnoiseBuild &build = defaultRnnoiseBuild();
            void *handle = build.instantiate();
            if (!handle)
                _exit(3);
            uint64_t size = 0;
            uint8_t *memory = build.memory(handle, &size);
            // Past the memory's end: the guard region the runtime reserved.
            memory[size + 65536] = 1;
        }
        _exit(5); // not reached
    });
    if (where == QLatin1String("outside")) {
        QCOMPARE(end.signal, SIGSEGV);
        QVERIFY2(!end.stderrText.contains("RNNoise"), end.stderrText.constData());
    } else if (where == QLatin1String("chained")) {
        QCOMPARE(end.exitCode, 42);
        QCOMPARE(end.stderrText, QByteArray("previous handler\n"));
    } else {
        QCOMPARE(end.signal, SIGABRT);
        QVERIFY2(end.stderrText.contains("memory fault inside RNNoise"), end.stderrText.constData());
    }
}

void RnnoiseTest::instanceAnswersFrameSize()
{
    auto inst = RnnoiseInstance::create(defaultRnnoiseBuild(), 2);
    QVERIFY(inst);
    QCOMPARE(inst->frameSize(), 480);
    QCOMPARE(inst->states(), 2);
    // Silence stays silence.
    float frame[480] = {};
    inst->process(0, frame);
    QVERIFY(allZero(frame, 480));
}

void RnnoiseTest::suppressesFanNoiseAndClicksKeepsSpeech()
{
    const SpeechFixture &f = m_fixture;
    const RnnoiseBuild &build = defaultRnnoiseBuild();
    // RNNoise alone ("Только нейросеть").
    const Suppression a = measureSuppression(f, runChainOver(f.mix, {100.0, NoiseMode::Strong, 0.0}, build));
    qInfo("%s, strength 0: noise-only stretches down %.1f dB (worst), speech level change %+.1f dB", build.model,
          a.noiseDropDb, a.speechChangeDb);
    QVERIFY2(a.noiseDropDb >= 20.0, qPrintable(QString::number(a.noiseDropDb)));
    QVERIFY2(std::fabs(a.speechChangeDb) <= 3.0, qPrintable(QString::number(a.speechChangeDb)));

    // With the default strength the gate closes the pauses on top of that.
    const Suppression g = measureSuppression(f, runChainOver(f.mix, {100.0, NoiseMode::Strong, 40.0}, build));
    qInfo("%s, strength 40: noise-only stretches down %.1f dB (worst), speech level change %+.1f dB", build.model,
          g.noiseDropDb, g.speechChangeDb);
    // The gate never lets more through than RNNoise alone, and where the pauses are long
    // enough for it to close (no click re-opening it) it takes the rest away.
    QCOMPARE(g.stretchDropDb.size(), a.stretchDropDb.size());
    double gained = 0;
    for (size_t i = 0; i < g.stretchDropDb.size(); ++i) {
        QVERIFY(g.stretchDropDb[i] >= a.stretchDropDb[i] - 0.1);
        gained = std::max(gained, g.stretchDropDb[i] - a.stretchDropDb[i]);
    }
    QVERIFY2(gained >= 10.0, qPrintable(QString::number(gained)));
    QVERIFY2(std::fabs(g.speechChangeDb) <= 3.0, qPrintable(QString::number(g.speechChangeDb)));

    // Without the chain's RNNoise ("off") nothing is removed: the measure itself is sound.
    const Suppression off = measureSuppression(f, runChainOver(f.mix, {100.0, NoiseMode::Off, 40.0}, build));
    QVERIFY(std::fabs(off.noiseDropDb) < 0.5);
}

LUMETRA_AUDIO_TEST_MAIN(RnnoiseTest)
#include "tst_rnnoise.moc"
