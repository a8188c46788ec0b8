/*
 * Windows side of engine_library: the DLL name, loading with LoadLibraryExW, error text from the
 * system message table, and export lookup with GetProcAddress.
 */
#include "EngineLibrary.h"

#include <QDir>

#include <windows.h>

namespace lumetra::engine_library {

QString fileName()
{
    return QStringLiteral("livekit_ffi.dll");
}

void *open(const QString &path, QString *error)
{
    // The engine's own dependencies are looked up beside it first.
    HMODULE library = LoadLibraryExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                     nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library && error) {
        const DWORD code = GetLastError();
        wchar_t *text = nullptr;
        // On success n is the message length; when it is zero only the numeric code is reported,
        // as "error <code>", and trimmed() drops the line break that system messages end with.
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        *error = n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(code);
        // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is released with
        // LocalFree.
        if (text)
            LocalFree(text);
    }
    return library;
}

void *symbol(void *library, const char *name)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

} // namespace lumetra::engine_library
