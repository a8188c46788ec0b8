/*
 * Checks the hotkey text format against evdev key codes. Hotkey::parse turns a text such as
 * Ctrl+Shift+M into a modifier mask, a key name and the list of evdev codes that key covers, and
 * text() must give back the exact input. The rejected rows show how strict the grammar is: exact
 * case, no spaces, each modifier at most once, Shift before Ctrl refused, and exactly one key
 * after the modifiers. hotkeyKeyNameForEvdevCode maps codes back to names, and the round-trip test
 * ties hotkeyKeyNames, parse and that mapping together. The last test builds X11GlobalHotkeys with
 * no display and expects each call to fail with a stated reason.
 */
#include "HotkeyText.h"
#include "X11GlobalHotkeys.h"

#include <QTest>

#include <linux/input-event-codes.h>

using namespace lumetra;

class HotkeyTextTest : public QObject
{
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void rejects_data();
    void rejects();
    void namesPhysicalKeys_data();
    void namesPhysicalKeys();
    void everyKeyNameRoundTrips();
    void withoutX11EveryOperationFailsClearly();
};

void HotkeyTextTest::parses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("modifiers");
    QTest::addColumn<QString>("key");
    // A list rather than one code, because one key name can stand for more than one physical key.
    QTest::addColumn<QList<int>>("codes");

    QTest::newRow("single function key") << "F9" << 0u << "F9" << QList<int> {KEY_F9};
    QTest::newRow("all four modifiers") << "Ctrl+Alt+Shift+Super+M"
                                        << unsigned(Hotkey::Ctrl | Hotkey::Alt | Hotkey::Shift | Hotkey::Super)
                                        << "M" << QList<int> {KEY_M};
    QTest::newRow("Ctrl+Shift+M") << "Ctrl+Shift+M" << unsigned(Hotkey::Ctrl | Hotkey::Shift) << "M"
                                  << QList<int> {KEY_M};
    QTest::newRow("digit") << "Alt+0" << unsigned(Hotkey::Alt) << "0" << QList<int> {KEY_0};
    QTest::newRow("F24") << "Super+F24" << unsigned(Hotkey::Super) << "F24" << QList<int> {KEY_F24};
    QTest::newRow("punctuation minus") << "Ctrl+-" << unsigned(Hotkey::Ctrl) << "-" << QList<int> {KEY_MINUS};
    QTest::newRow("backslash") << "\\" << 0u << "\\" << QList<int> {KEY_BACKSLASH};
    QTest::newRow("keypad digit") << "Numpad7" << 0u << "Numpad7" << QList<int> {KEY_KP7};
    // Enter covers both the main and the keypad Enter, so a hotkey on Enter fires from either key;
    // NumpadEnter is refused below, so the keypad key has no name of its own.
    QTest::newRow("enter covers keypad enter") << "Enter" << 0u << "Enter"
                                               << QList<int> {KEY_ENTER, KEY_KPENTER};
    QTest::newRow("pause covers media pause") << "Pause" << 0u << "Pause"
                                              << QList<int> {KEY_PAUSE, KEY_PAUSECD};
    QTest::newRow("print screen") << "PrintScreen" << 0u << "PrintScreen" << QList<int> {KEY_SYSRQ};
    QTest::newRow("media key") << "MediaPlayPause" << 0u << "MediaPlayPause" << QList<int> {KEY_PLAYPAUSE};
}

void HotkeyTextTest::parses()
{
    QFETCH(QString, text);
    QFETCH(unsigned, modifiers);
    QFETCH(QString, key);
    QFETCH(QList<int>, codes);
    const std::optional<Hotkey> hk = Hotkey::parse(text);
    QVERIFY(hk);
    QCOMPARE(hk->modifiers, modifiers);
    QCOMPARE(hk->key, key);
    QCOMPARE(hk->evdevCodes, codes);
    // text() must reproduce the input exactly, so every accepted text is already the one spelling
    // that text() produces for that hotkey.
    QCOMPARE(hk->text(), text);
}

void HotkeyTextTest::rejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("modifier alone") << "Ctrl";
    QTest::newRow("modifiers only") << "Ctrl+Shift";
    // Only one modifier order is accepted, so Shift+Ctrl+M is not a second spelling of
    // Ctrl+Shift+M and each combination keeps a single text.
    QTest::newRow("wrong order") << "Shift+Ctrl+M";
    QTest::newRow("repeated modifier") << "Ctrl+Ctrl+M";
    QTest::newRow("lower case key") << "Ctrl+m";
    QTest::newRow("lower case modifier") << "ctrl+M";
    QTest::newRow("spaces") << "Ctrl + M";
    QTest::newRow("trailing plus") << "Ctrl+";
    QTest::newRow("two keys") << "M+N";
    QTest::newRow("unknown key") << "ContextMenu";
    QTest::newRow("F25") << "F25";
    QTest::newRow("Control spelled out") << "Control+M";
    QTest::newRow("Meta") << "Meta+M";
    QTest::newRow("code instead of name") << "KeyM";
    // A plus sign is the separator, so it cannot also be the key.
    QTest::newRow("plus as key") << "Ctrl++";
    // These codes already belong to Pause and Enter in the rows above; a second name for the same
    // key would break the one-name-per-code rule checked in everyKeyNameRoundTrips.
    QTest::newRow("media pause is named Pause") << "MediaPause";
    QTest::newRow("keypad enter is named Enter") << "NumpadEnter";
}

void HotkeyTextTest::rejects()
{
    QFETCH(QString, text);
    QVERIFY(!Hotkey::parse(text));
}

void HotkeyTextTest::namesPhysicalKeys_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("A") << KEY_A << "A";
    QTest::newRow("F8") << KEY_F8 << "F8";
    QTest::newRow("keypad enter") << KEY_KPENTER << "Enter";
    QTest::newRow("media pause") << KEY_PAUSECD << "Pause";
    QTest::newRow("grave") << KEY_GRAVE << "`";
    QTest::newRow("apostrophe") << KEY_APOSTROPHE << "'";
    // An empty string means the code has no name; a modifier key alone, such as left Ctrl, is not
    // a key a hotkey can end in.
    QTest::newRow("context menu cannot be named") << KEY_COMPOSE << "";
    QTest::newRow("left ctrl alone cannot be named") << KEY_LEFTCTRL << "";
}

void HotkeyTextTest::namesPhysicalKeys()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QCOMPARE(hotkeyKeyNameForEvdevCode(code), name);
}

void HotkeyTextTest::everyKeyNameRoundTrips()
{
    const QStringList names = hotkeyKeyNames();
    QSet<int> codes;
    for (const QString &name : names) {
        // Each name is tried in the key position after a modifier, and each must parse.
        const std::optional<Hotkey> hk = Hotkey::parse(QStringLiteral("Ctrl+") + name);
        QVERIFY2(hk, qPrintable(name));
        for (int code : hk->evdevCodes) {
            // The codes set spans all names, so a code reached from two different names fails
            // here.
            QVERIFY2(!codes.contains(code), qPrintable(name));   // one name per physical key
            codes.insert(code);
            // Each code a name covers must map back to that same name: KEY_KPENTER, reached from
            // Enter, gives "Enter". Together with the check above, names and codes correspond one
            // to one.
            QCOMPARE(hotkeyKeyNameForEvdevCode(code), name);
        }
    }
}

// The test runs on the offscreen platform, as a session without an X11 display.
void HotkeyTextTest::withoutX11EveryOperationFailsClearly()
{
    X11GlobalHotkeys hotkeys;
    QVERIFY(!hotkeys.available());
    QList<int> ids;
    QString error;
    QVERIFY(!hotkeys.registerHotkeys({"F9"}, &ids, &error));
    // The registration error is the same text unavailableReason() returns, so a caller can show
    // either one.
    QCOMPARE(error, hotkeys.unavailableReason());
    QVERIFY(error.contains("X11"));
    error.clear();
    // The error was cleared first, so the non-empty check below proves unregisterHotkeys wrote its
    // own message.
    QVERIFY(!hotkeys.unregisterHotkeys({"F9"}, &error));
    QVERIFY(!error.isEmpty());
    // A failed registration leaves nothing recorded as registered.
    QVERIFY(hotkeys.registered().isEmpty());
}

QTEST_MAIN(HotkeyTextTest)
#include "tst_hotkey_text.moc"
