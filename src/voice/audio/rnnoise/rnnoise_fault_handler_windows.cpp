// The fault handler of the translated RNNoise modules on Windows: a vectored exception
// handler that claims an access violation only when it falls inside a module's linear
// memory (or its guard region); every other exception goes on to the next handler.
#include "../audio_runtime.h"
#include "rnnoise_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

std::atomic<void *> g_handler{nullptr};

LONG CALLBACK onException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info ? info->ExceptionRecord : nullptr;
    if (!record || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // ExceptionInformation[1]: the address that was read or written.
    const auto *address = reinterpret_cast<const void *>(record->ExceptionInformation[1]);
    if (!lumetra::insideRnnoiseMemory(address))
        return EXCEPTION_CONTINUE_SEARCH;
    static const char kText[] = "lumetra: memory fault inside RNNoise\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, DWORD(sizeof kText - 1), &written, nullptr);
    std::abort();
}

} // namespace

namespace lumetra {

void installRnnoiseFaultHandler()
{
    // Once per process: Windows asks every registered handler in turn, so ours needs
    // no place in front of the others.
    if (g_handler.load())
        return;
    void *expected = nullptr;
    void *handler = AddVectoredExceptionHandler(1, onException);
    if (!g_handler.compare_exchange_strong(expected, handler))
        RemoveVectoredExceptionHandler(handler);
}

} // namespace lumetra
