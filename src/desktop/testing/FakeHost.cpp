/*
 * A test double for Host that answers each asynchronous request from its public script fields.
 * Each request appends a text form of itself to calls, then goes through answer with its operation
 * name. If failNext queued a failure for that name, the failure is taken first; otherwise the
 * request's effect changes the fake's state at once. The reply comes later: deliver either posts
 * it to the event loop or, while holdReplies is on, keeps it until releaseReplies.
 * showNotification and sendHotkey skip this path and act synchronously.
 */
#include "FakeHost.h"

#include <QTimer>

namespace lumetra {

FakeHost::FakeHost(bool present, QObject *parent) : Host(parent), m_present(present) {}

void FakeHost::failNext(const QString &operation, const QString &error)
{
    // Failures queue per operation and are taken oldest first: two failNext calls for "version"
    // make the next two version() calls fail in that order, and the third succeed.
    m_failures[operation].append(error);
}

void FakeHost::releaseReplies()
{
    // The held list is swapped out before running. A released reply that makes new requests while
    // holding is on therefore adds them to a fresh list for the next release, leaving the list
    // being walked unchanged. Replies released here run directly, not through the event loop.
    const auto held = std::exchange(m_held, {});
    for (const auto &fn : held)
        fn();
}

void FakeHost::deliver(std::function<void()> fn)
{
    if (m_hold) {
        m_held.append(std::move(fn));
        return;
    }
    // A zero-delay timer with this as context runs the reply on a later pass of the event loop, or
    // never if the fake is destroyed first.
    QTimer::singleShot(0, this, std::move(fn));
}

template <typename T>
void FakeHost::answer(const QString &op, HostReply<T> reply, std::function<T()> effect)
{
    QString failure;
    auto queued = m_failures.find(op);
    if (queued != m_failures.end() && !queued->isEmpty())
        failure = queued->takeFirst();
    // The effect happens when the call is made; the reply comes later.
    const bool ok = failure.isEmpty();
    // On failure the effect is skipped and value stays default-constructed, so T must be
    // default-constructible. A queued empty error string still counts as success, because ok only
    // tests failure.isEmpty().
    T value{};
    if (ok)
        value = effect();
    // Without a reply callback the effect has still run, but nothing is delivered.
    if (!reply)
        return;
    // The outcome is captured now, so later changes to the script fields do not alter a reply that
    // is already queued or held.
    deliver([reply = std::move(reply), ok, value = std::move(value), failure] {
        reply(ok ? HostResult<T>::success(value) : HostResult<T>::failure(failure));
    });
}

void FakeHost::setCloseToTray(bool enabled, HostReply<> reply)
{
    calls << QStringLiteral("setCloseToTray(%1)").arg(enabled ? "true" : "false");
    answer<std::monostate>(QStringLiteral("setCloseToTray"), std::move(reply), [=, this] {
        closeToTray = enabled;
        return std::monostate{};
    });
}

void FakeHost::updaterAvailable(HostReply<bool> reply)
{
    calls << QStringLiteral("updaterAvailable()");
    answer<bool>(QStringLiteral("updaterAvailable"), std::move(reply), [this] { return updater; });
}

void FakeHost::setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply)
{
    calls << QStringLiteral("setTrayVoiceState(%1, %2, %3)")
                 .arg(connected ? "true" : "false", microphone ? "true" : "false", deaf ? "true" : "false");
    answer<std::monostate>(QStringLiteral("setTrayVoiceState"), std::move(reply), [=, this] {
        tray = {connected, microphone, deaf};
        return std::monostate{};
    });
}

void FakeHost::version(HostReply<QString> reply)
{
    calls << QStringLiteral("version()");
    answer<QString>(QStringLiteral("version"), std::move(reply), [this] { return versionText; });
}

void FakeHost::autostartEnabled(HostReply<bool> reply)
{
    calls << QStringLiteral("autostartEnabled()");
    answer<bool>(QStringLiteral("autostartEnabled"), std::move(reply), [this] { return autostart; });
}

void FakeHost::enableAutostart(HostReply<> reply)
{
    calls << QStringLiteral("enableAutostart()");
    answer<std::monostate>(QStringLiteral("enableAutostart"), std::move(reply), [this] {
        autostart = true;
        return std::monostate{};
    });
}

void FakeHost::disableAutostart(HostReply<> reply)
{
    calls << QStringLiteral("disableAutostart()");
    answer<std::monostate>(QStringLiteral("disableAutostart"), std::move(reply), [this] {
        autostart = false;
        return std::monostate{};
    });
}

void FakeHost::openProjectPage(HostReply<> reply)
{
    calls << QStringLiteral("openProjectPage()");
    answer<std::monostate>(QStringLiteral("openProjectPage"), std::move(reply), [] { return std::monostate{}; });
}

void FakeHost::currentLinks(HostReply<QStringList> reply)
{
    calls << QStringLiteral("currentLinks()");
    answer<QStringList>(QStringLiteral("currentLinks"), std::move(reply), [this] { return startupLinks; });
}

void FakeHost::notificationPermission(HostReply<bool> reply)
{
    calls << QStringLiteral("notificationPermission()");
    answer<bool>(QStringLiteral("notificationPermission"), std::move(reply), [this] { return notificationsAllowed; });
}

void FakeHost::requestNotificationPermission(HostReply<QString> reply)
{
    calls << QStringLiteral("requestNotificationPermission()");
    answer<QString>(QStringLiteral("requestNotificationPermission"), std::move(reply),
                    [this] { return permissionAnswer; });
}

void FakeHost::showNotification(const QString &title, const QString &body)
{
    calls << QStringLiteral("showNotification(%1, %2)").arg(title, body);
    notifications.append({title, body});
}

QSet<QString> FakeHost::registeredHotkeys() const
{
    const auto keys = m_hotkeys.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

void FakeHost::registerHotkeys(const QStringList &shortcuts, HotkeyHandler handler, HostReply<> reply)
{
    calls << QStringLiteral("registerHotkeys(%1)").arg(shortcuts.join(QLatin1Char(',')));
    for (const auto &s : shortcuts) {
        // An empty, externally taken or already registered shortcut queues one failure for this
        // same call, naming the first such shortcut. answer takes it unless an older failNext for
        // registerHotkeys is still queued. When the call fails, no shortcut in the list is
        // registered.
        if (s.isEmpty() || takenHotkeys.contains(s) || m_hotkeys.contains(s)) {
            failNext(QStringLiteral("registerHotkeys"), QStringLiteral("Сочетание %1 уже занято.").arg(s));
            break;
        }
    }
    answer<std::monostate>(QStringLiteral("registerHotkeys"), std::move(reply), [=, this] {
        for (const auto &s : shortcuts)
            m_hotkeys.insert(s, {m_nextHotkeyId++, handler});
        return std::monostate{};
    });
}

void FakeHost::unregisterHotkeys(const QStringList &shortcuts, HostReply<> reply)
{
    calls << QStringLiteral("unregisterHotkeys(%1)").arg(shortcuts.join(QLatin1Char(',')));
    answer<std::monostate>(QStringLiteral("unregisterHotkeys"), std::move(reply), [=, this] {
        for (const auto &s : shortcuts)
            m_hotkeys.remove(s);
        return std::monostate{};
    });
}

bool FakeHost::sendHotkey(const QString &shortcut, HotkeyEvent::State state)
{
    auto it = m_hotkeys.find(shortcut);
    if (it == m_hotkeys.end() || !it->handler)
        return false;
    // The handler runs synchronously rather than through deliver, so holdReplies does not delay
    // hotkey events.
    it->handler(HotkeyEvent{shortcut, it->id, state});
    return true;
}

void FakeHost::checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply)
{
    calls << QStringLiteral("checkForUpdate(%1)").arg(timeoutMs);
    answer<std::optional<UpdateHandle>>(QStringLiteral("checkForUpdate"), std::move(reply),
                                        [this] { return offeredUpdate; });
}

void FakeHost::downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply)
{
    calls << QStringLiteral("downloadAndInstallUpdate(%1)").arg(rid);
    answer<std::monostate>(QStringLiteral("downloadAndInstallUpdate"), std::move(reply), [=, this] {
        // Progress is reported synchronously inside the effect, before the reply is delivered, and
        // only when a handler was given.
        if (progress) {
            progress({UpdateProgress::Kind::Started, 0, 0});
            progress({UpdateProgress::Kind::Finished, -1, 0});
        }
        installed.append(rid);
        return std::monostate{};
    });
}

void FakeHost::releaseResource(quint64 rid, HostReply<> reply)
{
    calls << QStringLiteral("releaseResource(%1)").arg(rid);
    answer<std::monostate>(QStringLiteral("releaseResource"), std::move(reply), [=, this] {
        releasedResources.append(rid);
        return std::monostate{};
    });
}

} // namespace lumetra
