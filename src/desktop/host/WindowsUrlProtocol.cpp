/*
 * Declares this executable as the current user's handler of lumetra links by writing four registry
 * values under <root>\Classes\lumetra, and checks whether an existing declaration already points
 * at it. ensureRegistered reads first and writes only when that check fails.
 */
#include "WindowsUrlProtocol.h"

#include "WindowsRegistryKey.h"

#include <QDir>

namespace lumetra {

WindowsUrlProtocol::WindowsUrlProtocol(QString executable, QString softwareRoot)
    : m_executable(QDir::toNativeSeparators(std::move(executable)))
    , m_softwareRoot(std::move(softwareRoot))
{
}

QString WindowsUrlProtocol::key() const
{
    return m_softwareRoot + QStringLiteral("\\Classes\\lumetra");
}

QString WindowsUrlProtocol::command() const
{
    // The second argument is a literal %1, which the shell replaces with the link. For C:\x\a.exe
    // the result is "C:\x\a.exe" "%1".
    return QStringLiteral("\"%1\" \"%2\"").arg(m_executable, QStringLiteral("%1"));
}

bool WindowsUrlProtocol::isRegistered() const
{
    const WindowsRegistryKey root(key(), WindowsRegistryKey::Mode::Open);
    if (!root.string(QStringLiteral("URL Protocol")))
        return false;
    const WindowsRegistryKey open(key() + QStringLiteral("\\shell\\open\\command"), WindowsRegistryKey::Mode::Open);
    // A missing default value becomes an empty string and so fails the check. The comparison
    // ignores case, as Windows paths do.
    return open.string(QString()).value_or(QString()).compare(command(), Qt::CaseInsensitive) == 0;
}

bool WindowsUrlProtocol::registerHandler(QString *error) const
{
    struct Entry
    {
        QString subkey;
        QString name;
        QString value;
    };
    // An empty subkey means the protocol key itself, and an empty name means its default value.
    // The URL Protocol value only needs to exist, so it holds an empty string.
    const Entry entries[] = {
        {QString(), QString(), QStringLiteral("URL:Lumetra")},
        {QString(), QStringLiteral("URL Protocol"), QString()},
        {QStringLiteral("\\DefaultIcon"), QString(), QStringLiteral("\"%1\",0").arg(m_executable)},
        {QStringLiteral("\\shell\\open\\command"), QString(), command()},
    };
    for (const Entry &entry : entries) {
        // Create also opens an existing key, so running this again overwrites the same values.
        // Values written before a failing one stay in place.
        WindowsRegistryKey k(key() + entry.subkey, WindowsRegistryKey::Mode::Create);
        if (!k.setString(entry.name, entry.value)) {
            *error = QStringLiteral("Не удалось зарегистрировать ссылки lumetra: %1").arg(k.error());
            return false;
        }
    }
    return true;
}

bool WindowsUrlProtocol::ensureRegistered(QString *error) const
{
    return isRegistered() || registerHandler(error);
}

} // namespace lumetra
