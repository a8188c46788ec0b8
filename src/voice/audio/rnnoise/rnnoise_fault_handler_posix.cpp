// The fault handler of the translated RNNoise modules on POSIX systems (SIGSEGV, SIGBUS).
#include "../audio_runtime.h"
#include "rnnoise_memory.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

struct sigaction g_previousSegv;
struct sigaction g_previousBus;

void say(const char *text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

void onFault(int sig, siginfo_t *info, void *context)
{
    if (info && lumetra::insideRnnoiseMemory(info->si_addr)) {
        say("lumetra: memory fault inside RNNoise\n");
        std::abort();
    }
    struct sigaction previous = sig == SIGBUS ? g_previousBus : g_previousSegv;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // The default: with it back in place, the faulting access runs again and ends the
    // process as it would have without us (a signal that was sent is sent again).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    if (!info || info->si_code <= 0)
        raise(sig);
}

} // namespace

namespace lumetra {

void installRnnoiseFaultHandler()
{
    struct sigaction ours = {};
    ours.sa_sigaction = onFault;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    struct sigaction current = {};
    sigaction(SIGSEGV, nullptr, &current);
    if (!((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onFault)) {
        g_previousSegv = current;
        sigaction(SIGSEGV, &ours, nullptr);
    }
    sigaction(SIGBUS, nullptr, &current);
    if (!((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onFault)) {
        g_previousBus = current;
        sigaction(SIGBUS, &ours, nullptr);
    }
}

} // namespace lumetra
