// Start at login (the Run key with the user's StartupApproved switch) and the lumetra: URL
// protocol, written and read back in the registry under a key of the test's own
// (HKCU\Software\LumetraTest\<uuid>, removed afterwards), never the real ones. The
// fixtures are written and checked with the plain Win32 calls, not the classes under test.
#include "WindowsAutostart.h"
#include "WindowsRegistryKey.h"
#include "WindowsUrlProtocol.h"

#include <QTest>
#include <QUuid>

#include <optional>

#include <windows.h>

using namespace lumetra;

namespace {

// A folder with spaces and Cyrillic letters.
const QString kExe = QStringLiteral("C:\\Program Files\\Люмэтра Тест\\lumetra.exe");
// A path other than kExe, used to stand for a registration left behind by a copy installed
// elsewhere.
const QString kOtherExe = QStringLiteral("C:\\Old Place\\lumetra.exe");
// Both key paths are relative: they are appended to m_root, which takes the place of "Software".
const QString kRun = QStringLiteral("\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kApproved = QStringLiteral("\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");

const wchar_t *wide(const QString &text)
{
    // QString holds UTF-16 and wchar_t is 16 bits on Windows, so the buffer can be passed as is.
    // The pointer is valid only while text lives.
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

void putString(const QString &key, const QString &name, const QString &value)
{
    // The byte count includes the terminating null, as REG_SZ data needs, for example (5 + 1) * 2
    // = 12 bytes for a five-letter value.
    QCOMPARE(RegSetKeyValueW(HKEY_CURRENT_USER, wide(key), wide(name), REG_SZ, value.utf16(),
                             DWORD((value.size() + 1) * sizeof(wchar_t))),
             LSTATUS(ERROR_SUCCESS));
}

void putBinary(const QString &key, const QString &name, const QByteArray &value)
{
    QCOMPARE(RegSetKeyValueW(HKEY_CURRENT_USER, wide(key), wide(name), REG_BINARY, value.constData(),
                             DWORD(value.size())),
             LSTATUS(ERROR_SUCCESS));
}

std::optional<QString> stringAt(const QString &key, const QString &name)
{
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    // Returns nullopt on any failure: a missing key or value, a type other than REG_SZ, or data
    // larger than the 1024-character buffer.
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key), wide(name), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromWCharArray(buffer);
}

std::optional<QByteArray> binaryAt(const QString &key, const QString &name)
{
    char buffer[64];
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key), wide(name), RRF_RT_REG_BINARY, nullptr, buffer, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // After the call, size holds the number of bytes actually read, so the result is exactly the
    // stored value.
    return QByteArray(buffer, int(size));
}

// A 12-byte StartupApproved value with only its first byte set. The rows use 0x02 for on, and 0x03
// and 0x07 for switched off.
QByteArray approvedBytes(char first)
{
    QByteArray bytes(12, '\0');
    bytes[0] = first;
    return bytes;
}

using MaybeString = std::optional<QString>;
using MaybeBytes = std::optional<QByteArray>;

} // namespace

// Registering these types lets std::optional values be test data columns, where an empty optional
// means "no such value in the registry".
Q_DECLARE_METATYPE(MaybeString)
Q_DECLARE_METATYPE(MaybeBytes)

class RegistryHostTest : public QObject
{
    Q_OBJECT

private:
    // A fresh subkey per test, created in init and deleted in cleanup, so no row sees another's
    // values.
    QString m_root;

    // Lays out a Run value and a StartupApproved entry (each where given).
    void arrange(const MaybeString &run, const MaybeBytes &approved)
    {
        if (run)
            putString(m_root + kRun, QStringLiteral("Lumetra"), *run);
        if (approved)
            putBinary(m_root + kApproved, QStringLiteral("Lumetra"), *approved);
    }

private slots:
    void init()
    {
        // init runs before each data row too, so every row gets its own UUID-named root.
        m_root = QStringLiteral("Software\\LumetraTest\\") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    void cleanup()
    {
        QString error;
        // Removing the subtree must succeed, so a run that leaves keys behind fails.
        QVERIFY2(WindowsRegistryKey::removeTree(m_root, &error), qPrintable(error));
    }

    // What reaches the settings view is never the system's English text.
    void errorTextsAreRussian_data()
    {
        QTest::addColumn<unsigned long>("code");
        QTest::newRow("access denied") << 5ul;
        QTest::newRow("file not found") << 2ul;
        QTest::newRow("unknown code") << 0x2A2A2Aul;
    }

    void errorTextsAreRussian()
    {
        QFETCH(unsigned long, code);
        const QString text = windowsErrorText(code);
        QVERIFY(!text.isEmpty());
        // The system's name is the one Latin word a Russian text may hold.
        const QString rest = QString(text).remove(QStringLiteral("Windows"));
        for (const QChar c : rest)
            QVERIFY2(!(c.unicode() < 128 && c.isLetter()), qPrintable(text));
    }

    void commandQuotesTheProgram()
    {
        const QString expected = QStringLiteral("\"C:\\Program Files\\Люмэтра Тест\\lumetra.exe\" --background");
        // The path is quoted because it contains spaces, and it is followed by the --background
        // argument.
        QCOMPARE(WindowsAutostart(kExe, m_root).command(), expected);
        // Forward slashes from Qt become the system's own.
        QCOMPARE(WindowsAutostart(QStringLiteral("C:/Program Files/Люмэтра Тест/lumetra.exe"), m_root).command(), expected);
        // "%1" is kept literally in the command, to be filled in with the URL when the link is
        // opened.
        QCOMPARE(WindowsUrlProtocol(kExe, m_root).command(),
                 QStringLiteral("\"C:\\Program Files\\Люмэтра Тест\\lumetra.exe\" \"%1\""));
    }

    void autostartReadBack_data()
    {
        QTest::addColumn<MaybeString>("run");
        QTest::addColumn<MaybeBytes>("approved");
        QTest::addColumn<bool>("enabled");
        const QString ours = QStringLiteral("\"%1\" --background").arg(kExe);
        QTest::newRow("nothing") << MaybeString() << MaybeBytes() << false;
        QTest::newRow("run value") << MaybeString(ours) << MaybeBytes() << true;
        QTest::newRow("run value, approved") << MaybeString(ours) << MaybeBytes(approvedBytes(0x02)) << true;
        // Autostart counts as enabled only if the switch's first byte is 0x02. Both 0x03 and 0x07
        // read as off.
        QTest::newRow("run value, switched off by the user") << MaybeString(ours) << MaybeBytes(approvedBytes(0x03)) << false;
        QTest::newRow("run value, another odd switch") << MaybeString(ours) << MaybeBytes(approvedBytes(0x07)) << false;
        // A StartupApproved switch on its own, with no Run value, does not enable autostart.
        QTest::newRow("switch without a run value") << MaybeString() << MaybeBytes(approvedBytes(0x02)) << false;
        // The path in the Run value is compared without regard to case, so the uppercased path
        // still counts as ours.
        QTest::newRow("another case of the same path")
            << MaybeString(QStringLiteral("\"%1\" --background").arg(kExe.toUpper())) << MaybeBytes() << true;
        // A Run value that starts another path is not ours, so it reads as disabled.
        QTest::newRow("stale path")
            << MaybeString(QStringLiteral("\"%1\" --background").arg(kOtherExe)) << MaybeBytes() << false;
    }

    void autostartReadBack()
    {
        QFETCH(MaybeString, run);
        QFETCH(MaybeBytes, approved);
        QFETCH(bool, enabled);
        arrange(run, approved);
        QCOMPARE(WindowsAutostart(kExe, m_root).isEnabled(), enabled);
    }

    void autostartChange_data()
    {
        QTest::addColumn<MaybeString>("run");
        QTest::addColumn<MaybeBytes>("approved");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<MaybeString>("runAfter");
        QTest::addColumn<MaybeBytes>("approvedAfter");
        const QString ours = QStringLiteral("\"%1\" --background").arg(kExe);
        const QString stale = QStringLiteral("\"%1\" --background").arg(kOtherExe);
        QTest::newRow("enable") << MaybeString() << MaybeBytes() << true << MaybeString(ours) << MaybeBytes();
        // Enabling rewrites a switched-off StartupApproved entry to the on form (0x02), as well as
        // keeping the Run value.
        QTest::newRow("enable after the user switched it off")
            << MaybeString(ours) << MaybeBytes(approvedBytes(0x03)) << true << MaybeString(ours)
            << MaybeBytes(approvedBytes(0x02));
        // Enabling replaces the Run value pointing at the stale path with this program's command.
        QTest::newRow("enable over a stale path")
            << MaybeString(stale) << MaybeBytes() << true << MaybeString(ours) << MaybeBytes();
        // Disabling deletes the Run value. In these rows no StartupApproved entry is created.
        QTest::newRow("disable") << MaybeString(ours) << MaybeBytes() << false << MaybeString() << MaybeBytes();
        // Disabling when nothing is set still succeeds and leaves both values absent.
        QTest::newRow("disable when off") << MaybeString() << MaybeBytes() << false << MaybeString() << MaybeBytes();
    }

    void autostartChange()
    {
        QFETCH(MaybeString, run);
        QFETCH(MaybeBytes, approved);
        QFETCH(bool, enable);
        QFETCH(MaybeString, runAfter);
        QFETCH(MaybeBytes, approvedAfter);
        arrange(run, approved);
        const WindowsAutostart autostart(kExe, m_root);
        QString error;
        // The change must succeed, and afterwards both isEnabled and the raw registry values are
        // checked against the row.
        QVERIFY2(enable ? autostart.enable(&error) : autostart.disable(&error), qPrintable(error));
        QCOMPARE(autostart.isEnabled(), enable);
        QCOMPARE(stringAt(m_root + kRun, QStringLiteral("Lumetra")), runAfter);
        QCOMPARE(binaryAt(m_root + kApproved, QStringLiteral("Lumetra")), approvedAfter);
    }

    void urlProtocol_data()
    {
        QTest::addColumn<MaybeString>("declared");   // the "URL Protocol" value
        QTest::addColumn<MaybeString>("command");    // shell\open\command
        QTest::addColumn<bool>("registered");
        // Built as a quoted path followed by a quoted literal "%1", which is the same text the
        // command test expects.
        const QString ours = QStringLiteral("\"%1\" \"%2\"").arg(kExe, QStringLiteral("%1"));
        QTest::newRow("missing") << MaybeString() << MaybeString() << false;
        // An empty-string "URL Protocol" value counts as declared: only its presence is required.
        QTest::newRow("ours") << MaybeString(QString()) << MaybeString(ours) << true;
        QTest::newRow("another program")
            << MaybeString(QString()) << MaybeString(QStringLiteral("\"%1\" \"%2\"").arg(kOtherExe, QStringLiteral("%1")))
            << false;
        // A command alone, without the "URL Protocol" value, does not count as registered.
        QTest::newRow("not declared a protocol") << MaybeString() << MaybeString(ours) << false;
    }

    void urlProtocol()
    {
        QFETCH(MaybeString, declared);
        QFETCH(MaybeString, command);
        QFETCH(bool, registered);
        const QString key = m_root + QStringLiteral("\\Classes\\lumetra");
        if (declared)
            putString(key, QStringLiteral("URL Protocol"), *declared);
        if (command)
            putString(key + QStringLiteral("\\shell\\open\\command"), QString(), *command);
        const WindowsUrlProtocol protocol(kExe, m_root);
        // The state is read before ensureRegistered runs, and "registered" then decides which
        // values the check below expects.
        QCOMPARE(protocol.isRegistered(), registered);

        QString error;
        QVERIFY2(protocol.ensureRegistered(&error), qPrintable(error));
        QVERIFY(protocol.isRegistered());
        // A registration that already opens this program is left as it is (the fixture
        // wrote no name or icon); any other is written whole.
        QCOMPARE(stringAt(key, QString()), registered ? MaybeString() : MaybeString(QStringLiteral("URL:Lumetra")));
        QCOMPARE(stringAt(key, QStringLiteral("URL Protocol")), MaybeString(QString()));
        QCOMPARE(stringAt(key + QStringLiteral("\\DefaultIcon"), QString()),
                 registered ? MaybeString()
                            : MaybeString(QStringLiteral("\"C:\\Program Files\\Люмэтра Тест\\lumetra.exe\",0")));
        // Whatever the starting state, the open command ends up as this program's.
        QCOMPARE(stringAt(key + QStringLiteral("\\shell\\open\\command"), QString()),
                 MaybeString(QStringLiteral("\"C:\\Program Files\\Люмэтра Тест\\lumetra.exe\" \"%1\"")));
    }

    // The classes' root stands in for "Software": the real keys stay as they were.
    void realKeysUntouched()
    {
        // The real Run value and protocol command are read first, so they can be compared after
        // the calls that write under m_root.
        const QString realRun = QStringLiteral("Software") + kRun;
        const QString realCommand = QStringLiteral("Software\\Classes\\lumetra\\shell\\open\\command");
        const MaybeString runBefore = stringAt(realRun, QStringLiteral("Lumetra"));
        const MaybeString commandBefore = stringAt(realCommand, QString());
        QString error;
        QVERIFY2(WindowsAutostart(kExe, m_root).enable(&error), qPrintable(error));
        // registerHandler is checked here only for writing under m_root, not under the real
        // Classes key.
        QVERIFY2(WindowsUrlProtocol(kExe, m_root).registerHandler(&error), qPrintable(error));
        QCOMPARE(stringAt(realRun, QStringLiteral("Lumetra")), runBefore);
        QCOMPARE(stringAt(realCommand, QString()), commandBefore);
    }
};

QTEST_GUILESS_MAIN(RegistryHostTest)
#include "tst_registry_host.moc"
