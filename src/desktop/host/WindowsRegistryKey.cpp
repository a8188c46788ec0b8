/*
 * Wraps the Win32 registry calls for one key under HKEY_CURRENT_USER. The constructor opens or
 * creates the key and keeps its handle. The getters query the type and size first and then read
 * the value; the setters write it and save the system's error text when that fails. Every member
 * checks for an open handle first, so a key that failed to open answers reads with nothing and
 * writes with false. windowsErrorText turns a Win32 status into the one-line message they all
 * store.
 */
#include "WindowsRegistryKey.h"

#include <windows.h>

namespace lumetra {
namespace {

// QString stores UTF-16, which matches wchar_t on Windows, so its buffer can be passed as is. The
// pointer is valid only while the QString lives.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// Casts the stored void* back to the registry handle type.
HKEY handle(void *key)
{
    return static_cast<HKEY>(key);
}

} // namespace

QString windowsErrorText(unsigned long code)
{
    // The system's own text only in Russian; a system without Russian messages gives
    // the code rather than its English text.
    wchar_t *buffer = nullptr;
    // ALLOCATE_BUFFER makes the system allocate the text, so the address of buffer is passed in
    // the buffer slot and the memory is freed with LocalFree. IGNORE_INSERTS leaves placeholders
    // in the message unfilled, since no arguments are given.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
                                        reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // simplified() folds the trailing line break of system messages, and any inner ones, into a
    // single line.
    QString text = length ? QString::fromWCharArray(buffer, int(length)).simplified() : QString();
    if (buffer)
        LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("ошибка Windows %1").arg(code);
    return text;
}

WindowsRegistryKey::WindowsRegistryKey(const QString &path, Mode mode)
{
    HKEY key = nullptr;
    // Both paths ask for read and write access. On failure m_key stays null and the message is
    // stored, which isOpen() and error() then report.
    const LSTATUS status = mode == Mode::Create
        ? RegCreateKeyExW(HKEY_CURRENT_USER, wide(path), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
        : RegOpenKeyExW(HKEY_CURRENT_USER, wide(path), 0, KEY_READ | KEY_WRITE, &key);
    if (status == ERROR_SUCCESS)
        m_key = key;
    else
        m_error = windowsErrorText(DWORD(status));
}

WindowsRegistryKey::~WindowsRegistryKey()
{
    if (m_key)
        RegCloseKey(handle(m_key));
}

std::optional<QString> WindowsRegistryKey::string(const QString &name) const
{
    if (!m_key)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and only learns the type and byte size. The type is checked
    // before reading, so a value of another type is never read as text.
    if (RegQueryValueExW(handle(m_key), wide(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    QByteArray data(int(size), '\0');
    if (RegQueryValueExW(handle(m_key), wide(name), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // size is in bytes. A stored "abc" with its terminator is 8 bytes, giving 4 UTF-16 units, and
    // the loop below chops the zero to leave "abc".
    QString value = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.constData()),
                                            int(size / sizeof(wchar_t)));
    // The stored text may or may not carry its terminating zero.
    while (value.endsWith(QChar(u'\0')))
        value.chop(1);
    return value;
}

std::optional<QByteArray> WindowsRegistryKey::binary(const QString &name) const
{
    if (!m_key)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(handle(m_key), wide(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || type != REG_BINARY)
        return std::nullopt;
    QByteArray data(int(size), '\0');
    if (RegQueryValueExW(handle(m_key), wide(name), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    // The second call rewrites size with the number of bytes actually copied, which can be fewer
    // than the first call reported.
    data.resize(int(size));
    return data;
}

bool WindowsRegistryKey::setString(const QString &name, const QString &value)
{
    if (!m_key)
        return false;
    // The byte count includes the terminating zero that utf16() provides, so "abc" is written as 8
    // bytes.
    const DWORD size = DWORD((value.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(handle(m_key), wide(name), 0, REG_SZ,
                                          reinterpret_cast<const BYTE *>(value.utf16()), size);
    if (status != ERROR_SUCCESS)
        m_error = windowsErrorText(DWORD(status));
    return status == ERROR_SUCCESS;
}

bool WindowsRegistryKey::setBinary(const QString &name, const QByteArray &value)
{
    if (!m_key)
        return false;
    const LSTATUS status = RegSetValueExW(handle(m_key), wide(name), 0, REG_BINARY,
                                          reinterpret_cast<const BYTE *>(value.constData()), DWORD(value.size()));
    if (status != ERROR_SUCCESS)
        m_error = windowsErrorText(DWORD(status));
    return status == ERROR_SUCCESS;
}

bool WindowsRegistryKey::removeValue(const QString &name)
{
    // A key that is not open holds no values, so the removal counts as done.
    if (!m_key)
        return true;
    const LSTATUS status = RegDeleteValueW(handle(m_key), wide(name));
    // ERROR_FILE_NOT_FOUND means the value was already gone, which counts as success here.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        m_error = windowsErrorText(DWORD(status));
        return false;
    }
    return true;
}

bool WindowsRegistryKey::removeTree(const QString &path, QString *error)
{
    // Deletes relative to HKEY_CURRENT_USER directly, so no key object needs to be open first.
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, wide(path));
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return true;
    if (error)
        *error = windowsErrorText(DWORD(status));
    return false;
}

} // namespace lumetra
