// lumetra-chain: a WAV file through the microphone chain from the command line.
#include "audio_test_main.h"
#include "signals.h"
#include "wav_file.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::testing;

namespace {

// Runs the chain tool with the given arguments and waits up to 60 s. A timeout or an abnormal end
// such as a crash returns -1, which no test row expects. Otherwise it returns the tool's exit code
// and, if asked, its stderr text.
int runTool(const QStringList &args, QString *err = nullptr)
{
    QProcess p;
    p.start(QStringLiteral(LUMETRA_CHAIN_TOOL), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (err)
        *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A stereo file: 440 Hz on the left, 880 Hz on the right, each at -20 dBFS.
WavData stereoTones(int rate = kSampleRate)
{
    // One second of interleaved frames, left then right, scaled from int16 to float by 1/32768. At
    // 48000 Hz that makes 48000 frames, or 96000 floats.
    WavData w;
    w.sampleRate = rate;
    w.channels = 2;
    const auto l = sineInt16(size_t(rate), 440.0, -20.0), r = sineInt16(size_t(rate), 880.0, -20.0);
    for (size_t i = 0; i < l.size(); ++i) {
        w.samples.push_back(l[i] / 32768.0f);
        w.samples.push_back(r[i] / 32768.0f);
    }
    return w;
}

// Takes channel c out of the interleaved samples, starting at frame `from`, and scales it back to
// int16 with rounding. In stereo, right-channel frame 3 is samples[3 * 2 + 1] = samples[7].
std::vector<int16_t> channel(const WavData &w, int c, size_t from = 0)
{
    std::vector<int16_t> out;
    for (size_t i = from; i < w.frames(); ++i)
        out.push_back(int16_t(std::lrint(w.samples[i * size_t(w.channels) + size_t(c)] * 32768.0f)));
    return out;
}

} // namespace

class ToolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsTheChain_data();
    void runsTheChain();
    void refusesBadInput_data();
    void refusesBadInput();

private:
    QTemporaryDir m_dir;
    QString m_in;
};

// The stereo input is written once and shared by every row of both tests; refusesBadInput writes
// its own 44.1 kHz file alongside it.
void ToolTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_in = m_dir.filePath(QStringLiteral("in.wav"));
    QVERIFY(writeWav(m_in, stereoTones()));
}

void ToolTest::runsTheChain_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("leftDb");  // expected level; below -200: silent; 0: some sound
    QTest::addColumn<double>("rightDb");
    QTest::addColumn<int>("silentStart"); // samples of silence at the start
    // Gain is a percentage of level. 50 % is -6.02 dB, so -20 dBFS becomes -26.02. 200 % is +6.02
    // dB, giving -13.98. 0 % must come out as digital silence.
    QTest::newRow("off, gain 50") << QStringList{"--mode", "off", "--gain", "50"} << -26.02 << -26.02 << 0;
    QTest::newRow("standard, gain 200") << QStringList{"--mode", "standard", "--gain", "200"} << -13.98 << -13.98 << 0;
    QTest::newRow("off, gain 0") << QStringList{"--mode", "off", "--gain", "0"} << -240.0 << -240.0 << 0;
    // RNNoise takes a steady tone for noise, so only its framing is checked here: the
    // right channel is silent and the first 512 samples of the left.
    QTest::newRow("strong, only the network") << QStringList{"--mode", "strong", "--strength", "0"} << 0.0 << -240.0 << 512;
}

void ToolTest::runsTheChain()
{
    QFETCH(QStringList, options);
    QFETCH(double, leftDb);
    QFETCH(double, rightDb);
    QFETCH(int, silentStart);
    const QString out = m_dir.filePath(QStringLiteral("out.wav"));
    QString err;
    // Input and output paths come first and the row's options follow.
    QCOMPARE(runTool(QStringList{m_in, out} + options, &err), 0);
    WavData w;
    QVERIFY(readWav(out, w));
    QCOMPARE(w.sampleRate, kSampleRate);
    QCOMPARE(w.channels, 2);
    // The output keeps the input's rate, stereo layout and one-second length whatever the mode.
    QCOMPARE(w.frames(), size_t(kSampleRate));
    const auto left = channel(w, 0), right = channel(w, 1);
    // Only the left channel is checked for a silent lead-in; rows with silentStart 0 check nothing
    // here.
    QVERIFY(std::all_of(left.begin(), left.begin() + silentStart, [](int16_t v) { return v == 0; }));
    // Each channel is judged by its expected value: below -200 it must be silent, below 0 it must
    // lie within 0.1 dB, and 0 only requires some sound.
    for (const auto &[ch, want] : {std::pair{&left, leftDb}, std::pair{&right, rightDb}}) {
        const double level = rmsDb16(ch->data(), ch->size());
        if (want < -200)
            QVERIFY2(level < -200, qPrintable(QString::number(level)));
        else if (want < 0)
            QVERIFY2(std::fabs(level - want) < 0.1, qPrintable(QString::number(level)));
        else
            QVERIFY2(level > -200, "the channel must carry sound");
    }
}

void ToolTest::refusesBadInput_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("exitCode");
    // Exit code 1 marks input files the tool cannot use; 2 marks bad command-line usage.
    QTest::newRow("44.1 kHz input") << "rate" << 1;
    QTest::newRow("missing input") << "missing" << 1;
    QTest::newRow("unknown mode") << "mode" << 2;
    QTest::newRow("strength not a number") << "strength" << 2;
    QTest::newRow("one file only") << "onefile" << 2;
}

void ToolTest::refusesBadInput()
{
    QFETCH(QString, what);
    QFETCH(int, exitCode);
    const QString out = m_dir.filePath(QStringLiteral("bad-out.wav"));
    // Any output left by an earlier row is removed first, so the final check really shows that
    // this run wrote nothing.
    QFile::remove(out);
    QStringList args;
    if (what == QLatin1String("rate")) {
        const QString in = m_dir.filePath(QStringLiteral("44k.wav"));
        QVERIFY(writeWav(in, stereoTones(44100)));
        args = {in, out};
    } else if (what == QLatin1String("missing")) {
        args = {m_dir.filePath(QStringLiteral("nothing.wav")), out};
    } else if (what == QLatin1String("mode")) {
        args = {m_in, out, QStringLiteral("--mode"), QStringLiteral("loud")};
    } else if (what == QLatin1String("strength")) {
        args = {m_in, out, QStringLiteral("--strength"), QStringLiteral("high")};
    } else {
        // "onefile" passes the input alone, with no output path.
        args = {m_in};
    }
    QString err;
    QCOMPARE(runTool(args, &err), exitCode);
    // Every refusal must explain itself on stderr and must not leave an output file behind.
    QVERIFY(!err.isEmpty());
    QVERIFY(!QFile::exists(out));
}

LUMETRA_AUDIO_TEST_MAIN(ToolTest)
#include "tst_tool.moc"
