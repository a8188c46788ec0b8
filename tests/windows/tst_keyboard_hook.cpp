// The low-level keyboard hook on its own thread: keys sent with SendInput (by scan code, as
// a keyboard does) reach the registered hotkeys as a press and a release.
#include "WindowsGlobalHotkeys.h"

#include <QSignalSpy>
#include <QTest>

#include <windows.h>

using namespace lumetra;

namespace {

// Injects one synthetic key stroke by scan code. The E0 flag is sent as KEYEVENTF_EXTENDEDKEY, so
// the hook receives the same code and flag as it would from a real keyboard.
void send(WORD scanCode, bool extended, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = KEYEVENTF_SCANCODE | (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    QCOMPARE(SendInput(1, &input, sizeof input), UINT(1));
}

} // namespace

class KeyboardHookTest : public QObject
{
    Q_OBJECT
private slots:
    void pressAndRelease_data();
    void pressAndRelease();
    void invalidTextRegistersNothing();
};

void KeyboardHookTest::pressAndRelease_data()
{
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<bool>("extended");
    QTest::newRow("F9") << "F9" << 0x43 << false;
    QTest::newRow("E0 key") << "Insert" << 0x52 << true;
}

void KeyboardHookTest::pressAndRelease()
{
    QFETCH(QString, hotkey);
    QFETCH(int, scanCode);
    QFETCH(bool, extended);

    WindowsGlobalHotkeys hotkeys;
    QSignalSpy events(&hotkeys, &WindowsGlobalHotkeys::hotkeyEvent);
    QList<int> ids;
    QString error;
    QVERIFY2(hotkeys.registerHotkeys({hotkey}, &ids, &error), qPrintable(error));
    QCOMPARE(ids.size(), 1);

    send(WORD(scanCode), extended, false);
    // This second down must not produce a second press event.
    send(WORD(scanCode), extended, false); // held: the keyboard repeats the press
    send(WORD(scanCode), extended, true);
    // The hook runs on its own thread and events arrive asynchronously, so this waits up to 10 s
    // for exactly a press and a release.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
    // Each event carries the hotkey text, its id and whether it was a press (true) or a release
    // (false).
    QCOMPARE(events.at(0), (QList<QVariant>{hotkey, ids.first(), true}));
    QCOMPARE(events.at(1), (QList<QVariant>{hotkey, ids.first(), false}));

    // Once unregistered, the key gives nothing.
    QVERIFY(hotkeys.unregisterHotkeys({hotkey}, &error));
    send(WORD(scanCode), extended, false);
    send(WORD(scanCode), extended, true);
    // An absent event cannot be awaited, so the test waits a fixed 300 ms and then checks that the
    // count is still 2.
    QTest::qWait(300);
    QCOMPARE(events.size(), 2);
}

void KeyboardHookTest::invalidTextRegistersNothing()
{
    WindowsGlobalHotkeys hotkeys;
    QList<int> ids;
    QString error;
    // The whole call fails when any text is bad, even though F9 comes first and is valid.
    QVERIFY(!hotkeys.registerHotkeys({QStringLiteral("F9"), QStringLiteral("Shift+Ctrl+M")}, &ids, &error));
    QCOMPARE(error, QStringLiteral("Неверное сочетание клавиш: «Shift+Ctrl+M»."));
    QVERIFY(!hotkeys.registerHotkeys({QStringLiteral("AudioVolumeUp")}, &ids, &error));
    QCOMPARE(error, QStringLiteral("Клавиши AudioVolumeUp нет на этой клавиатуре."));
    // Neither failed call left anything registered, which shows F9 was not kept from the first
    // call.
    QVERIFY(hotkeys.registered().isEmpty());
}

QTEST_GUILESS_MAIN(KeyboardHookTest)
#include "tst_keyboard_hook.moc"
