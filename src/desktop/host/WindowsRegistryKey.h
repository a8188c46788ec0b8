#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumetra {

// One key under HKEY_CURRENT_USER, opened (or created) for reading and writing, closed
// with the object. Paths use backslashes ("Software\\Classes\\lumetra"); the empty value
// name is the key's default value. Failures are kept as the system's message in error().
class WindowsRegistryKey
{
public:
    enum class Mode { Open, Create };
    WindowsRegistryKey(const QString &path, Mode mode);
    ~WindowsRegistryKey();
    WindowsRegistryKey(const WindowsRegistryKey &) = delete;
    WindowsRegistryKey &operator=(const WindowsRegistryKey &) = delete;

    // False when the key is missing (Open) or could not be made (Create).
    bool isOpen() const { return m_key != nullptr; }
    QString error() const { return m_error; }

    // A REG_SZ or REG_EXPAND_SZ value (not expanded); nothing when absent or of another type.
    std::optional<QString> string(const QString &name) const;
    // A REG_BINARY value; nothing when absent or of another type.
    std::optional<QByteArray> binary(const QString &name) const;
    bool setString(const QString &name, const QString &value);
    bool setBinary(const QString &name, const QByteArray &value);
    // Removes a value; a missing one is not an error.
    bool removeValue(const QString &name);

    // Removes `path` with everything under it; a missing key is not an error.
    static bool removeTree(const QString &path, QString *error);

private:
    void *m_key = nullptr;
    QString m_error;
};

// The system's Russian message for a Win32 error code, on one line ("ошибка Windows N"
// where the system has none in Russian).
QString windowsErrorText(unsigned long code);

} // namespace lumetra
