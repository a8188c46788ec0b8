// RNNoise really suppresses: the shipped build in "strong" mode on speech in fan noise and
// key clicks made on the spot with espeak-ng and sox.
#include "audio_test_main.h"
#include "microphone_pipeline.h"
#include "rnnoise/rnnoise_build.h"
#include "signals.h"
#include "speech_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::testing;

class RnnoiseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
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
