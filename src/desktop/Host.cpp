/*
 * NullHost answers every host operation in this file by failing it. Each method hands its reply to
 * failLater, which posts a fixed Russian error text to the event loop. The reply therefore runs on
 * a later turn, after the call has returned, just as it would with a real host. Callers still have
 * to check ok() for each result.
 */
#include "Host.h"

#include <QTimer>

namespace lumetra {

namespace {

// Replies are always asynchronous, also when there is nothing to ask.
template <typename T>
void failLater(HostReply<T> reply)
{
    // An empty std::function has no target, and calling it would throw std::bad_function_call, so
    // an empty reply is simply dropped.
    if (!reply)
        return;
    // A zero-delay single-shot timer runs the lambda on a later turn of this thread's event loop.
    // The lambda takes ownership of the moved reply.
    QTimer::singleShot(0, [reply = std::move(reply)] {
        // failure() fills in a default T, so value() of a HostResult<bool> reads false; only ok()
        // tells this apart from a real false.
        reply(HostResult<T>::failure(QStringLiteral("Lumetra запущена без рабочего стола.")));
    });
}

} // namespace

void NullHost::setCloseToTray(bool, HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::updaterAvailable(HostReply<bool> reply) { failLater(std::move(reply)); }
void NullHost::setTrayVoiceState(bool, bool, bool, HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::version(HostReply<QString> reply) { failLater(std::move(reply)); }
void NullHost::autostartEnabled(HostReply<bool> reply) { failLater(std::move(reply)); }
void NullHost::enableAutostart(HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::disableAutostart(HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::openProjectPage(HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::currentLinks(HostReply<QStringList> reply) { failLater(std::move(reply)); }
void NullHost::notificationPermission(HostReply<bool> reply) { failLater(std::move(reply)); }
void NullHost::requestNotificationPermission(HostReply<QString> reply) { failLater(std::move(reply)); }
// The handler is dropped, so no hotkey event ever reaches it.
void NullHost::registerHotkeys(const QStringList &, HotkeyHandler, HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::unregisterHotkeys(const QStringList &, HostReply<> reply) { failLater(std::move(reply)); }
// The reply fails rather than giving nullopt, so "nothing newer" and "no host" differ by ok().
void NullHost::checkForUpdate(int, HostReply<std::optional<UpdateHandle>> reply) { failLater(std::move(reply)); }
void NullHost::downloadAndInstallUpdate(quint64, UpdateProgressHandler, HostReply<> reply) { failLater(std::move(reply)); }
void NullHost::releaseResource(quint64, HostReply<> reply) { failLater(std::move(reply)); }

} // namespace lumetra
