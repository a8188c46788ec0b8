#pragma once

#include <QString>

namespace lumetra {

// This program as the current user's handler of lumetra: links, under
// <root>\Classes\lumetra: the "URL Protocol" value, DefaultIcon and
// shell\open\command = "C:\path\lumetra.exe" "%1". `softwareRoot` is the key under
// HKEY_CURRENT_USER that stands for "Software" (tests give one of their own).
class WindowsUrlProtocol
{
public:
    explicit WindowsUrlProtocol(QString executable, QString softwareRoot = QStringLiteral("Software"));

    QString key() const;
    // What shell\open\command holds when this executable is the handler.
    QString command() const;
    // True when the protocol is declared and opens this executable.
    bool isRegistered() const;
    // Writes (or renews) the whole registration.
    bool registerHandler(QString *error) const;
    // Registers when missing or when it opens another executable; false only when that
    // was needed and failed.
    bool ensureRegistered(QString *error) const;

private:
    QString m_executable;
    QString m_softwareRoot;
};

} // namespace lumetra
