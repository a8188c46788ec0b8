// The keyboard hook's matching of key strokes against registered hotkeys, fed with
// strokes as the hook reports them (set 1 scan code, E0 flag, up flag).
#include "WindowsHotkeyMatcher.h"

#include <QTest>

using namespace lumetra;

class HotkeyMatcherTest : public QObject
{
    Q_OBJECT
private slots:
    void strokes_data();
    void strokes();
    void reachable_data();
    void reachable();
};

void HotkeyMatcherTest::strokes_data()
{
    // hotkeys: registered with ids 1, 2, ... in order.
    // strokes: "+1d" down, "-1d" up, "e" before the code for E0 keys; "x1" unregisters id 1.
    // matches: "p1" press of id 1, "r1" its release.
    QTest::addColumn<QStringList>("hotkeys");
    QTest::addColumn<QString>("strokes");
    QTest::addColumn<QString>("matches");

    // Every row whose single hotkey is F9 shares this list, and F9 gets id 1.
    const QStringList f9{QStringLiteral("F9")};
    QTest::newRow("press and release") << f9 << "+43 -43" << "p1 r1";
    // Held keys repeat their down stroke, so the three downs here must still give a single press,
    // followed by one release on the up.
    QTest::newRow("auto-repeat gives one press") << f9 << "+43 +43 +43 -43" << "p1 r1";
    QTest::newRow("unregistered key") << f9 << "+44 -44" << "";
    QTest::newRow("release without a press") << f9 << "-43" << "";
    QTest::newRow("E0 key") << QStringList{"Insert"} << "+e52 -e52" << "p1 r1";
    QTest::newRow("same code without E0 is another key") << QStringList{"Insert"} << "+52 -52" << "";
    // The E0 stroke (keypad Enter) and the plain stroke (main Enter) both match the one Enter
    // hotkey, so each down and up pair gives its own press and release.
    QTest::newRow("keypad Enter is Enter") << QStringList{"Enter"} << "+e1c -e1c +1c -1c" << "p1 r1 p1 r1";
    QTest::newRow("modifiers held") << QStringList{"Ctrl+Shift+M"} << "+1d +2a +32 -32 -2a -1d" << "p1 r1";
    QTest::newRow("a modifier missing") << QStringList{"Ctrl+Shift+M"} << "+1d +32 -32 -1d" << "";
    // The modifier set must match exactly: an extra held modifier (38) stops the plain F9 hotkey
    // from matching.
    QTest::newRow("a modifier too many") << f9 << "+38 +43 -43 -38" << "";
    QTest::newRow("right Ctrl and right Windows key")
        << QStringList{"Ctrl+Super+F9"} << "+e1d +e5c +43 -43 -e5c -e1d" << "p1 r1";
    // A Shift stroke carrying the E0 flag is not counted as Shift, so Insert with no modifiers
    // still matches while it is down.
    QTest::newRow("E0 fake Shift is no Shift") << QStringList{"Insert"} << "+e2a +e52 -e52 -e2a" << "p1 r1";
    // Modifiers are checked only when the key goes down. Letting Alt go before F9 comes up still
    // yields the release of id 1.
    QTest::newRow("modifier let go before the key") << QStringList{"Alt+F9"} << "+38 +43 -38 -43" << "p1 r1";
    // Once Alt is up, the matcher no longer counts it, so a later F9 stroke does not match Alt+F9.
    QTest::newRow("modifier let go earlier no longer counts") << QStringList{"Alt+F9"} << "+38 -38 +43 -43" << "";
    // With Ctrl down, F9 picks id 2 (Ctrl+F9) and not id 1. After Ctrl is released, the same key
    // matches id 1.
    QTest::newRow("two hotkeys on one key") << QStringList{"F9", "Ctrl+F9"} << "+1d +43 -43 -1d +43 -43"
                                            << "p2 r2 p1 r1";
    // Removing id 1 while F9 is down drops both the pending release and any later press, leaving
    // only "p1".
    QTest::newRow("unregistered while held") << f9 << "+43 x1 -43 +43" << "p1";
}

void HotkeyMatcherTest::strokes()
{
    QFETCH(QStringList, hotkeys);
    QFETCH(QString, strokes);
    QFETCH(QString, matches);

    WindowsHotkeyMatcher matcher;
    // Ids are assigned as index + 1, which matches the 1-based numbering that the data rows use in
    // "p1", "r1" and "x1".
    for (qsizetype i = 0; i < hotkeys.size(); ++i) {
        const std::optional<Hotkey> hk = Hotkey::parse(hotkeys[i]);
        QVERIFY2(hk, qPrintable(hotkeys[i]));
        QVERIFY(matcher.add(*hk, int(i) + 1));
    }
    QStringList seen;
    for (const QString &step : strokes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1Char('x'))) {
            matcher.remove(step.mid(1).toInt());
            continue;
        }
        KeyStroke stroke;
        stroke.up = step.startsWith(QLatin1Char('-'));
        QString code = step.mid(1);
        stroke.extended = code.startsWith(QLatin1Char('e'));
        if (stroke.extended)
            code = code.mid(1);
        bool ok = false;
        // The code is read as hex, so "e1c" gives extended = true and scanCode 0x1c. A step that
        // does not parse fails the row.
        stroke.scanCode = code.toUInt(&ok, 16);
        QVERIFY2(ok, qPrintable(step));
        // feed returns nothing for strokes that match no hotkey and for repeated downs. Only
        // presses and releases are recorded, as "p<id>" or "r<id>".
        if (const std::optional<HotkeyStrokeMatch> m = matcher.feed(stroke))
            seen.append(QStringLiteral("%1%2").arg(m->pressed ? 'p' : 'r').arg(m->id));
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), matches);
}

void HotkeyMatcherTest::reachable_data()
{
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("letter") << "Ctrl+M" << true;
    QTest::newRow("F12") << "F12" << true;
    QTest::newRow("E0 key") << "PageDown" << true;
    // reachable is false for a hotkey whose key has no set 1 scan code, so the hook could never
    // see it.
    QTest::newRow("media key without a set 1 code here") << "AudioVolumeUp" << false;
}

void HotkeyMatcherTest::reachable()
{
    QFETCH(QString, hotkey);
    QFETCH(bool, reachable);
    const std::optional<Hotkey> hk = Hotkey::parse(hotkey);
    QVERIFY(hk);
    QCOMPARE(WindowsHotkeyMatcher::reachable(*hk), reachable);
}

QTEST_GUILESS_MAIN(HotkeyMatcherTest)
#include "tst_hotkey_matcher.moc"
