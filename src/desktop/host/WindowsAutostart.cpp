/*
 * Reads and writes the current user's Run registry value, which starts the program at login with
 * --background, and respects the user's own switch under StartupApproved. isEnabled compares the
 * program named in the Run value with this executable and then checks the switch. enable writes
 * the value and resets a switch that already exists. disable removes the Run value.
 */
#include "WindowsAutostart.h"

#include "WindowsRegistryKey.h"

#include <QDir>

namespace lumetra {
namespace {

const QString kValueName = QStringLiteral("Lumetra");

// The StartupApproved entry's first byte is odd when the user switched the entry off.
bool switchedOff(const QByteArray &approved)
{
    // Example: a first byte of 0x03 is odd, so the entry is off, and 0x02 is even, so it is on. A
    // missing or empty entry counts as on.
    return !approved.isEmpty() && (quint8(approved.at(0)) & 1);
}

QString samePath(const QString &path)
{
    // Both paths go through the same normalisation: separators unified, dot segments removed, case
    // folded. So C:/Apps/../X.exe and c:\x.exe compare equal.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path))).toCaseFolded();
}

} // namespace

QString commandProgram(const QString &commandLine)
{
    // Example: "C:\A B\x.exe" --background gives C:\A B\x.exe. A quote that is never closed takes
    // the rest of the line, and unquoted text is cut at the first space.
    const QString line = commandLine.trimmed();
    if (line.startsWith(u'"')) {
        const qsizetype end = line.indexOf(u'"', 1);
        return end < 0 ? line.mid(1) : line.mid(1, end - 1);
    }
    const qsizetype space = line.indexOf(u' ');
    return space < 0 ? line : line.left(space);
}

WindowsAutostart::WindowsAutostart(QString executable, QString softwareRoot)
    : m_executable(QDir::toNativeSeparators(std::move(executable)))
    , m_softwareRoot(std::move(softwareRoot))
{
}

QString WindowsAutostart::runKey() const
{
    return m_softwareRoot + QStringLiteral("\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString WindowsAutostart::approvedKey() const
{
    return m_softwareRoot + QStringLiteral("\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
}

QString WindowsAutostart::command() const
{
    // The path is quoted so that one with spaces comes back whole from commandProgram.
    return QStringLiteral("\"%1\" --background").arg(m_executable);
}

bool WindowsAutostart::isEnabled() const
{
    const WindowsRegistryKey run(runKey(), WindowsRegistryKey::Mode::Open);
    const std::optional<QString> value = run.string(kValueName);
    // A value left by another copy of the program (moved or removed since) does not start this one.
    if (!value || samePath(commandProgram(*value)) != samePath(m_executable))
        return false;
    const WindowsRegistryKey approved(approvedKey(), WindowsRegistryKey::Mode::Open);
    // With no StartupApproved entry the user never switched the value off, so it counts as
    // enabled.
    return !switchedOff(approved.binary(kValueName).value_or(QByteArray()));
}

bool WindowsAutostart::enable(QString *error) const
{
    WindowsRegistryKey run(runKey(), WindowsRegistryKey::Mode::Create);
    if (!run.setString(kValueName, command())) {
        *error = QStringLiteral("Не удалось включить запуск вместе с Windows: %1").arg(run.error());
        return false;
    }
    WindowsRegistryKey approved(approvedKey(), WindowsRegistryKey::Mode::Open);
    // With no existing switch entry there is nothing to clear, so no entry is created.
    if (!approved.isOpen() || !approved.binary(kValueName))
        return true;
    // Twelve bytes whose first byte is even, which switchedOff reads as on.
    QByteArray on(12, '\0');
    on[0] = 0x02;
    if (!approved.setBinary(kValueName, on)) {
        *error = QStringLiteral("Не удалось включить запуск вместе с Windows: %1").arg(approved.error());
        return false;
    }
    return true;
}

bool WindowsAutostart::disable(QString *error) const
{
    WindowsRegistryKey run(runKey(), WindowsRegistryKey::Mode::Open);
    // The StartupApproved entry is left as it is.
    if (!run.removeValue(kValueName)) {
        *error = QStringLiteral("Не удалось выключить запуск вместе с Windows: %1").arg(run.error());
        return false;
    }
    return true;
}

} // namespace lumetra
