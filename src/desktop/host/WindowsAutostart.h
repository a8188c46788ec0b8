#pragma once

#include <QString>

namespace lumetra {

// Start at login for the current user: the value "Lumetra" under
// <root>\Microsoft\Windows\CurrentVersion\Run holding the quoted executable and
// --background. The user can switch it off in the Task Manager or the Settings app, which
// marks the value under ...\Explorer\StartupApproved\Run (a REG_BINARY whose first byte is
// odd) and leaves the Run value in place. `softwareRoot` is the key under HKEY_CURRENT_USER
// that stands for "Software" (tests give one of their own).
class WindowsAutostart
{
public:
    explicit WindowsAutostart(QString executable, QString softwareRoot = QStringLiteral("Software"));

    QString runKey() const;
    QString approvedKey() const;
    // What the Run value holds when enabled: "C:\path\lumetra.exe" --background.
    QString command() const;
    // True when the Run value starts this executable and the user has not switched it off.
    bool isEnabled() const;
    // Writes the Run value and clears the user's switch (0x02 and eleven zero bytes).
    bool enable(QString *error) const;
    // Removes the Run value; a missing one is not an error.
    bool disable(QString *error) const;

private:
    QString m_executable;
    QString m_softwareRoot;
};

// The program named at the start of a command line: the quoted part when it starts with
// a quote, else up to the first space.
QString commandProgram(const QString &commandLine);

} // namespace lumetra
