// Key naming and the hotkey recorder: every naming rule, modifiers in order,
// PrintScreen from its release, unnamed keys, F8 and the other hotkey.
#include "DesktopSettings.h"
#include "FakeHost.h"
#include "KeyNaming.h"
#include "KeyValueStore.h"
#include "Preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

namespace {
// Plain ints for the Qt modifier flags, so data rows can OR them together and keep the result in
// an int column; recorder() passes that value unchanged as the mods argument of keyEvent.
constexpr int Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier, Shift = Qt::ShiftModifier, Meta = Qt::MetaModifier;
// X11 keycodes (evdev code + 8).
constexpr int X_A = 38, X_K = 45, X_M = 58, X_Q = 24, X_1 = 10, X_0 = 19, X_F8 = 74, X_F10 = 76, X_PRINT = 107,
              X_MENU = 135, X_CTRL = 37, X_LESS = 94, X_SLASH = 61;
} // namespace

// Data-driven tests of keys::keyName, keys::codeFromEvdev and the DesktopSettings hotkey recorder.
// Each recorder test builds its own store, preferences, host and settings, so no state carries
// from one row to the next.
class KeyRecorderTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a physical key code and the layout's key value with the name expected. For
    // example, "Comma" with the key value "ё" must give ",", so a known code overrides whatever
    // character the layout produced.
    void naming_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name"); // empty: cannot be named

        // Every punctuation code gets the same Cyrillic key value, so only the code can produce
        // the expected character.
        const std::pair<const char *, const char *> punctuation[] = {
            {"Backquote", "`"}, {"Backslash", "\\"}, {"BracketLeft", "["}, {"BracketRight", "]"}, {"Comma", ","},
            {"Equal", "="}, {"Minus", "-"}, {"Period", "."}, {"Quote", "'"}, {"Semicolon", ";"}, {"Slash", "/"}};
        for (const auto &[code, ch] : punctuation)
            QTest::newRow(code) << code << "ё" << ch; // the code wins over the layout's character
        // A letter code names the Latin capital from the code alone, whatever the layout typed.
        QTest::newRow("KeyA on a Russian layout") << "KeyA" << "ф" << "A";
        QTest::newRow("KeyZ") << "KeyZ" << "z" << "Z";
        // Digit0 with the key value ")" still names 0, so a shifted character from the layout is
        // ignored.
        QTest::newRow("Digit0") << "Digit0" << ")" << "0";
        QTest::newRow("Digit9") << "Digit9" << "9" << "9";
        // These names are kept exactly as given, and the key value is empty, so they come from the
        // code alone. F1/F24 and Numpad0/Numpad9 mark the ends of the accepted ranges; F0, F25 and
        // Numpad10 below must fall outside them.
        for (const char *kept : {"F1", "F12", "F24", "Numpad0", "Numpad9", "ArrowDown", "ArrowLeft", "ArrowRight",
                                 "ArrowUp", "Backspace", "CapsLock", "Delete", "End", "Enter", "Escape", "Home",
                                 "Insert", "NumLock", "PageDown", "PageUp", "Pause", "PrintScreen", "ScrollLock",
                                 "Space", "Tab", "NumpadAdd", "NumpadDecimal", "NumpadDivide", "NumpadMultiply",
                                 "NumpadSubtract", "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", "MediaPlay",
                                 "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious"})
            QTest::newRow(kept) << kept << "" << kept;
        // Two codes fold into another key's name: NumpadEnter becomes Enter and MediaPause becomes
        // Pause.
        QTest::newRow("NumpadEnter is Enter") << "NumpadEnter" << "\r" << "Enter";
        QTest::newRow("MediaPause is Pause") << "MediaPause" << "" << "Pause";
        // When the code is unknown, the key value decides. A single letter is upper-cased ("ё"
        // gives "Ё"), a digit or a punctuation character from the table is kept, and anything else
        // gives no name.
        QTest::newRow("unknown code, letter key value") << "IntlRo" << "ё" << "Ё";
        QTest::newRow("unknown code, digit key value") << "" << "7" << "7";
        QTest::newRow("unknown code, punctuation key value") << "IntlBackslash" << "\\" << "\\";
        // "<" is not among the punctuation characters, so it has no name even though the key value
        // is a single character.
        QTest::newRow("unknown code, other character") << "IntlBackslash" << "<" << QString();
        QTest::newRow("context-menu key") << "ContextMenu" << "" << QString();
        QTest::newRow("F25") << "F25" << "" << QString();
        QTest::newRow("F0") << "F0" << "" << QString();
        QTest::newRow("Numpad10") << "Numpad10" << "" << QString();
        // NumpadEqual is not in the kept list, so its name "=" comes from the key-value fallback.
        QTest::newRow("NumpadEqual") << "NumpadEqual" << "=" << "=";
        // A multi-character key value with no code cannot be named, and neither can an event where
        // both code and key value are empty.
        QTest::newRow("two characters") << "" << "ab" << QString();
        QTest::newRow("nothing") << "" << "" << QString();
    }

    void naming()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(keys::keyName(code, key), name);
    }

    // The column holds X11 keycodes. scanCodes() subtracts 8 before calling codeFromEvdev, so X_A
    // (38) becomes evdev 30 and must map to "KeyA".
    void scanCodes_data()
    {
        QTest::addColumn<int>("x11");
        QTest::addColumn<QString>("code");
        QTest::newRow("a") << X_A << "KeyA";
        QTest::newRow("q") << X_Q << "KeyQ";
        QTest::newRow("m") << X_M << "KeyM";
        QTest::newRow("1") << X_1 << "Digit1";
        QTest::newRow("0") << X_0 << "Digit0";
        QTest::newRow("F1") << 67 << "F1";
        QTest::newRow("F10") << X_F10 << "F10";
        QTest::newRow("F11") << 95 << "F11";
        QTest::newRow("F12") << 96 << "F12";
        QTest::newRow("F13") << 191 << "F13";
        QTest::newRow("F24") << 202 << "F24";
        QTest::newRow("slash") << X_SLASH << "Slash";
        QTest::newRow("PrintScreen") << X_PRINT << "PrintScreen";
        QTest::newRow("NumpadEnter") << 104 << "NumpadEnter";
        QTest::newRow("Numpad0") << 90 << "Numpad0";
        QTest::newRow("ContextMenu") << X_MENU << "ContextMenu";
        QTest::newRow("MediaPlayPause") << 172 << "MediaPlayPause";
        QTest::newRow("ArrowUp") << 111 << "ArrowUp";
        // 255 - 8 = 247 must give an empty code, so an unmapped evdev code yields "" rather than a
        // guessed name.
        QTest::newRow("unknown") << 255 << "";
    }

    void scanCodes()
    {
        QFETCH(int, x11);
        QFETCH(QString, code);
        QCOMPARE(keys::codeFromEvdev(x11 - 8), code);
    }

    // One key event while the microphone hotkey records (the audio hotkey is F10).
    void recorder_data()
    {
        // Each row is one key event. scan is the X11 keycode (0 when there is none), qtKey and
        // text are what Qt reported, mods holds the modifier flags, repeat marks auto-repeat and
        // release marks a key-up. stored is the expected microphone hotkey and error the expected
        // hotkeyError.
        QTest::addColumn<int>("scan");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mods");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("release");
        QTest::addColumn<QString>("stored"); // empty: the hotkey keeps F9
        QTest::addColumn<QString>("error");

        // Expected error texts, compared exactly against hotkeyError().
        const QString unnamed = QStringLiteral("Эту клавишу нельзя назначить как глобальную.");
        const QString f8 = QStringLiteral("F8 используется для Push-to-talk.");
        const QString taken = QStringLiteral("Это сочетание уже назначено другому действию.");
        // The text column holds a control character, yet the stored name ends in M, so the
        // recorder names the key from its scan code rather than from the event text.
        QTest::newRow("Ctrl+Shift+M") << X_M << int(Qt::Key_M) << "\x0d" << (Ctrl | Shift) << false << false
                                      << "Ctrl+Shift+M" << QString();
        // Modifiers given as Meta, Shift, Alt, Ctrl must still be written Ctrl+Alt+Shift+Super,
        // with Meta written as Super.
        QTest::newRow("modifiers in order") << X_K << int(Qt::Key_K) << "k" << (Meta | Shift | Alt | Ctrl) << false
                                            << false << "Ctrl+Alt+Shift+Super+K" << QString();
        QTest::newRow("Alt+Super+1") << X_1 << int(Qt::Key_1) << "1" << (Meta | Alt) << false << false
                                     << "Alt+Super+1" << QString();
        // The Qt key here is not Key_A and the text is Cyrillic, yet the stored name is A; it
        // comes from scan code X_A.
        QTest::newRow("Russian layout") << X_A << int(0x0424) << "ф" << 0 << false << false << "A" << QString();
        // A modifier pressed alone stores nothing and sets no error, so recording goes on. Because
        // release is false, recorder() still expects the key-down to be reported as taken.
        QTest::newRow("Ctrl alone") << X_CTRL << int(Qt::Key_Control) << "" << Ctrl << false << false << QString()
                                    << QString();
        QTest::newRow("Shift alone") << 50 << int(Qt::Key_Shift) << "" << Shift << false << false << QString()
                                     << QString();
        QTest::newRow("AltGr alone") << 108 << int(Qt::Key_AltGr) << "" << 0 << false << false << QString() << QString();
        // An auto-repeated key-down stores nothing.
        QTest::newRow("automatic repeat") << X_A << int(Qt::Key_A) << "a" << 0 << true << false << QString()
                                          << QString();
        // Bare F8 is refused with its own message, but Ctrl+F8 is accepted, so the refusal covers
        // only the unmodified key.
        QTest::newRow("F8") << X_F8 << int(Qt::Key_F8) << "" << 0 << false << false << QString() << f8;
        QTest::newRow("Ctrl+F8") << X_F8 << int(Qt::Key_F8) << "" << Ctrl << false << false << "Ctrl+F8" << QString();
        // F10 alone collides with the audio hotkey and gets the "taken" message; Shift+F10 is a
        // different combination and is stored.
        QTest::newRow("the audio hotkey") << X_F10 << int(Qt::Key_F10) << "" << 0 << false << false << QString()
                                          << taken;
        QTest::newRow("Shift+F10 is free") << X_F10 << int(Qt::Key_F10) << "" << Shift << false << false
                                           << "Shift+F10" << QString();
        // Keys that keyName cannot name (ContextMenu, and "<" on an unknown code) give the unnamed
        // message and keep recording.
        QTest::newRow("context-menu key") << X_MENU << int(Qt::Key_Menu) << "" << 0 << false << false << QString()
                                          << unnamed;
        QTest::newRow("less-than key") << X_LESS << int(Qt::Key_Less) << "<" << 0 << false << false << QString()
                                       << unnamed;
        // PrintScreen is stored from its release as well as from its press; the release of any
        // other key changes nothing and is not taken.
        QTest::newRow("PrintScreen on release") << X_PRINT << int(Qt::Key_Print) << "" << 0 << false << true
                                                << "PrintScreen" << QString();
        QTest::newRow("PrintScreen on press") << X_PRINT << int(Qt::Key_Print) << "" << 0 << false << false
                                              << "PrintScreen" << QString();
        QTest::newRow("release of another key") << X_A << int(Qt::Key_A) << "a" << 0 << false << true << QString()
                                                << QString();
        // With scan code 0, the stored name F5 can only come from the Qt key.
        QTest::newRow("no scan code (other platform)") << 0 << int(Qt::Key_F5) << "" << 0 << false << false << "F5"
                                                       << QString();
    }

    // Starts recording the microphone hotkey on fresh preferences, where the checks below expect
    // F9 for the microphone and F10 for audio. It sends exactly one event, then checks the return
    // value, both hotkeys, the error and whether recording continues.
    void recorder()
    {
        QFETCH(int, scan);
        QFETCH(int, qtKey);
        QFETCH(QString, text);
        QFETCH(int, mods);
        QFETCH(bool, repeat);
        QFETCH(bool, release);
        QFETCH(QString, stored);
        QFETCH(QString, error);

        MemoryKeyValueStore store;
        Preferences preferences(&store);
        FakeHost host;
        DesktopSettings settings(host, preferences);
        settings.recordButtonClicked(QStringLiteral("microphoneHotkey"));
        QVERIFY(settings.hotkeyRecording());
        // keyEvent returns whether the event was consumed, which recorder() compares with the
        // expected value just below.
        const bool taken = settings.keyEvent(scan, qtKey, text, mods, repeat, release);
        // Every key-down while recording is taken; a release only for PrintScreen.
        QCOMPARE(taken, !release || stored == QLatin1String("PrintScreen"));
        // An empty stored column means the default F9 must survive the event.
        QCOMPARE(preferences.microphoneHotkey(), stored.isEmpty() ? QStringLiteral("F9") : stored);
        // Checked in every row, so that neither a refused nor a stored event ever touches the
        // other action's hotkey.
        QCOMPARE(preferences.audioHotkey(), QStringLiteral("F10"));
        QCOMPARE(settings.hotkeyError(), error);
        // Recording ends only when a hotkey was stored.
        QCOMPARE(settings.hotkeyRecording(), stored.isEmpty());
    }

    // Follows one error through both ways it clears: a hotkey being stored, then a second click on
    // the same record button.
    void errorClearsOnSuccessAndOnNextClick()
    {
        MemoryKeyValueStore store;
        Preferences preferences(&store);
        FakeHost host;
        DesktopSettings settings(host, preferences);
        settings.recordButtonClicked(QStringLiteral("audioHotkey"));
        // X_F8 + 1 serves as F9's keycode. F9 belongs to the microphone by default, so the audio
        // hotkey cannot take it and recording goes on.
        settings.keyEvent(X_F8 + 1, int(Qt::Key_F9), QString(), 0, false, false); // F9 is the microphone's
        QCOMPARE(settings.hotkeyError(), QStringLiteral("Это сочетание уже назначено другому действию."));
        QVERIFY(settings.hotkeyRecording());
        settings.keyEvent(X_Q, int(Qt::Key_Q), QStringLiteral("q"), Ctrl, false, false);
        QCOMPARE(preferences.audioHotkey(), QStringLiteral("Ctrl+Q"));
        QCOMPARE(settings.hotkeyError(), QString());
        QVERIFY(!settings.hotkeyRecording());
        // Keys after recording stopped go nowhere.
        QVERIFY(!settings.keyEvent(X_A, int(Qt::Key_A), QStringLiteral("a"), 0, false, false));
        QCOMPARE(preferences.audioHotkey(), QStringLiteral("Ctrl+Q"));

        settings.recordButtonClicked(QStringLiteral("audioHotkey"));
        // The context-menu key cannot be named, which sets an error while recording continues.
        settings.keyEvent(X_MENU, int(Qt::Key_Menu), QString(), 0, false, false);
        QVERIFY(!settings.hotkeyError().isEmpty());
        settings.recordButtonClicked(QStringLiteral("audioHotkey")); // second click: stop, error cleared
        QCOMPARE(settings.hotkeyError(), QString());
        QVERIFY(!settings.hotkeyRecording());
    }

    // Covers the ways recording ends without storing anything (another button, stopRecording,
    // closing the dialog), plus button names that are not hotkeys.
    void recordingStops()
    {
        MemoryKeyValueStore store;
        Preferences preferences(&store);
        FakeHost host;
        DesktopSettings settings(host, preferences);
        // The spy exists before setDialogOpen(true), so the count below covers the open, both
        // clicks and the stop.
        QSignalSpy recording(&settings, &DesktopSettings::recordingChanged);
        settings.setDialogOpen(true);

        settings.recordButtonClicked(QStringLiteral("microphoneHotkey"));
        QCOMPARE(settings.recordingKey(), QStringLiteral("microphoneHotkey"));
        // Another button takes over the recording.
        settings.recordButtonClicked(QStringLiteral("audioHotkey"));
        QCOMPARE(settings.recordingKey(), QStringLiteral("audioHotkey"));
        // Focus leaves the button (a click elsewhere): stops without a change.
        settings.stopRecording();
        QVERIFY(!settings.hotkeyRecording());
        QCOMPARE(preferences.audioHotkey(), QStringLiteral("F10"));
        // Over those four calls, recordingChanged must have been emitted exactly three times.
        QCOMPARE(recording.count(), 3);

        // Closing the dialog stops the recording and clears the hotkey error.
        settings.recordButtonClicked(QStringLiteral("microphoneHotkey"));
        // F8 is refused here, giving closing the dialog an error to clear.
        settings.keyEvent(X_F8, int(Qt::Key_F8), QString(), 0, false, false);
        QVERIFY(!settings.hotkeyError().isEmpty());
        settings.setDialogOpen(false);
        QVERIFY(!settings.hotkeyRecording());
        QCOMPARE(settings.hotkeyError(), QString());
        // The refused F8 never reached preferences, and closing the dialog stores nothing.
        QCOMPARE(preferences.microphoneHotkey(), QStringLiteral("F9"));
        // Unknown button names are ignored.
        settings.recordButtonClicked(QStringLiteral("closeToTray"));
        QVERIFY(!settings.hotkeyRecording());
    }
};

// Runs with a QCoreApplication only; the recorder gets its events as plain arguments, so no window
// is needed.
QTEST_GUILESS_MAIN(KeyRecorderTest)
#include "tst_key_recorder.moc"
