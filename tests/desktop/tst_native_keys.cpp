// The physical key behind a native scan code, named as the hotkey recorder names it:
// X11 keycodes on Linux, set 1 scan codes (bit 8 for the E0 prefix) on Windows.
#include "KeyNaming.h"
#include "NativeKeys.h"

#include <QTest>

using namespace lumetra;

class NativeKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void physicalKey_data()
    {
        QTest::addColumn<int>("scan");
        QTest::addColumn<QString>("code"); // empty: no key
#ifdef Q_OS_WIN
        // With E0 set, the same low byte names a different key: 0x52 alone is Numpad0, while 0x152
        // is Insert.
        constexpr int E0 = 0x100;
        QTest::newRow("A") << 0x1E << "KeyA";
        QTest::newRow("M") << 0x32 << "KeyM";
        QTest::newRow("1") << 0x02 << "Digit1";
        QTest::newRow("Escape") << 0x01 << "Escape";
        QTest::newRow("F8") << 0x42 << "F8";
        QTest::newRow("F10") << 0x44 << "F10";
        QTest::newRow("F11") << 0x57 << "F11";
        QTest::newRow("F12") << 0x58 << "F12";
        QTest::newRow("Numpad0") << 0x52 << "Numpad0";
        QTest::newRow("Insert") << (E0 | 0x52) << "Insert";
        QTest::newRow("NumpadEnter") << (E0 | 0x1C) << "NumpadEnter";
        // Enter and NumpadEnter share 0x1C and differ only by the E0 bit; the same holds for
        // Numpad8 and ArrowUp.
        QTest::newRow("Enter") << 0x1C << "Enter";
        QTest::newRow("ArrowUp") << (E0 | 0x48) << "ArrowUp";
        QTest::newRow("Numpad8") << 0x48 << "Numpad8";
        QTest::newRow("Delete") << (E0 | 0x53) << "Delete";
        QTest::newRow("PrintScreen") << (E0 | 0x37) << "PrintScreen";
        QTest::newRow("NumpadDivide") << (E0 | 0x35) << "NumpadDivide";
        QTest::newRow("ContextMenu") << (E0 | 0x5D) << "ContextMenu";
        // An E0 code with no known key yields no key at all, rather than the key behind the plain
        // code.
        QTest::newRow("unknown E0 key") << (E0 | 0x10) << "";
        QTest::newRow("none") << 0 << "";
#else
        QTest::newRow("A") << 38 << "KeyA";
        QTest::newRow("F8") << 74 << "F8";
        QTest::newRow("ArrowUp") << 111 << "ArrowUp";
        QTest::newRow("NumpadEnter") << 104 << "NumpadEnter";
        QTest::newRow("none") << 0 << "";
#endif
    }

    void physicalKey()
    {
        QFETCH(int, scan);
        QFETCH(QString, code);
        // Either a negative evdev code or an empty name from codeFromEvdev gives an empty string,
        // which is what the empty rows expect.
        const int evdev = keys::evdevCodeFromNativeScanCode(scan);
        QCOMPARE(evdev >= 0 ? keys::codeFromEvdev(evdev) : QString(), code);
    }
};

QTEST_GUILESS_MAIN(NativeKeysTest)
#include "tst_native_keys.moc"
