/*
 * Implements the Linux host calls by delegating to services owned by HostProcess: autostart,
 * notifications and global hotkeys. Hotkeys go through the desktop portal when HostProcess found
 * one, else through X11 key grabs. Until that route is known, register and unregister calls are
 * parked with whenHotkeyRouteKnown and replayed later. Each registered id maps to a shared handler
 * in m_hotkeyHandlers, which deliverHotkey and forgetUnregisteredHandlers use. Most replies are
 * handed to later() rather than called directly.
 */
#include "LinuxHost.h"

#include "FreedesktopNotifications.h"
#include "HostProcess.h"
#include "PortalGlobalShortcuts.h"
#include "X11GlobalHotkeys.h"
#include "XdgEntries.h"

#include <QPointer>

namespace lumetra {
namespace {

// Error text for a desktop that offers neither a portal nor usable X11 grabs. globalHotkeys
// returns it, and failed X11 registrations report it in place of the backend's own text.
const QString kNoGlobalKeys = QStringLiteral(
    "Этот рабочий стол не даёт программам глобальных клавиш: в сеансе Wayland нужен портал рабочего стола, "
    "который их поддерживает (например, в KDE Plasma).");

} // namespace

LinuxHost::LinuxHost(HostProcess *process, QObject *parent)
    : ProcessHost(process, parent)
{
    // Queued, so a handler may unregister hotkeys without reaching back into the
    // X11 event filter that saw the key.
    connect(m_process->hotkeys(), &X11GlobalHotkeys::hotkeyEvent, this, &LinuxHost::deliverHotkey,
            Qt::QueuedConnection);
    // Once the route is known, the portal's key events are wired through the same queued delivery.
    // globalHotkeysChanged then tells the front-end that the status may differ now.
    connect(m_process, &HostProcess::hotkeyRouteFound, this, [this] {
        if (PortalGlobalShortcuts *portal = m_process->portalShortcuts()) {
            connect(portal, &PortalGlobalShortcuts::hotkeyEvent, this, &LinuxHost::deliverHotkey, Qt::QueuedConnection);
            // The status carries the portal's bound triggers, so a change in them is announced as
            // a status change.
            connect(portal, &PortalGlobalShortcuts::boundTriggersChanged, this, &Host::globalHotkeysChanged);
        }
        emit globalHotkeysChanged();
    });
}

GlobalHotkeyStatus LinuxHost::globalHotkeys() const
{
    // Until the portal has answered, registrations wait for its answer.
    if (!m_process->hotkeyRouteKnown())
        return {true, {}, {}};
    // The order decides the answer: an unknown route counts as available, then the portal with its
    // triggers, then X11 grabs, and anything else is reported as unavailable.
    if (PortalGlobalShortcuts *portal = m_process->portalShortcuts())
        return {true, {}, portal->boundTriggers()};
    if (m_process->hotkeys()->available())
        return {true, {}, {}};
    return {false, kNoGlobalKeys, {}};
}

LinuxHost::~LinuxHost() = default;

void LinuxHost::autostartEnabled(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(m_process->autostart()->isEnabled()));
}

void LinuxHost::enableAutostart(HostReply<> reply)
{
    QString error;
    later(std::move(reply), m_process->autostart()->enable(&error) ? HostResult<>::success()
                                                                   : HostResult<>::failure(error));
}

void LinuxHost::disableAutostart(HostReply<> reply)
{
    QString error;
    later(std::move(reply), m_process->autostart()->disable(&error) ? HostResult<>::success()
                                                                    : HostResult<>::failure(error));
}

void LinuxHost::notificationPermission(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(m_process->notifications()->permissionGranted()));
}

void LinuxHost::requestNotificationPermission(HostReply<QString> reply)
{
    // No desktop here asks the user: the answer is the state itself.
    later(std::move(reply), HostResult<QString>::success(m_process->notifications()->permissionState()));
}

void LinuxHost::showNotification(const QString &title, const QString &body)
{
    m_process->notifications()->show(title, body);
}

void LinuxHost::registerHotkeys(const QStringList &shortcuts, HotkeyHandler handler, HostReply<> reply)
{
    if (!m_process->hotkeyRouteKnown()) {
        // The whole call is replayed once the route is known, so the shortcuts, handler and reply
        // are captured by copy. The QPointer guard skips the replay if this host was destroyed in
        // the meantime.
        m_process->whenHotkeyRouteKnown([guard = QPointer<LinuxHost>(this), shortcuts, handler, reply] {
            if (guard)
                guard->registerHotkeys(shortcuts, handler, reply);
        });
        return;
    }
    // One handler object is shared by every id of this call, so unregistering some of the ids
    // leaves the others working.
    auto shared = std::make_shared<HotkeyHandler>(std::move(handler));
    if (PortalGlobalShortcuts *portal = m_process->portalShortcuts()) {
        portal->registerHotkeys(shortcuts, [this, guard = QPointer<LinuxHost>(this), shared, reply = std::move(reply)](
                                               const QList<int> &ids, const QString &error) {
            if (!guard)
                return;
            // On failure the portal hands back no ids, so no handler is stored.
            for (int id : ids)
                m_hotkeyHandlers.insert(id, shared);
            // An empty reply function is not called.
            if (reply)
                reply(error.isEmpty() ? HostResult<>::success() : HostResult<>::failure(error));
        });
        return;
    }
    QList<int> ids;
    QString error;
    if (!m_process->hotkeys()->registerHotkeys(shortcuts, &ids, &error)) {
        // When the X11 registrar gave no reason, the error stays empty. Otherwise an unavailable
        // X11 backend reports kNoGlobalKeys instead of its own text.
        later(std::move(reply), HostResult<>::failure(error.isEmpty() || m_process->hotkeys()->available() ? error : kNoGlobalKeys));
        return;
    }
    for (int id : std::as_const(ids))
        m_hotkeyHandlers.insert(id, shared);
    later(std::move(reply), HostResult<>::success());
}

void LinuxHost::unregisterHotkeys(const QStringList &shortcuts, HostReply<> reply)
{
    if (!m_process->hotkeyRouteKnown()) {
        m_process->whenHotkeyRouteKnown([guard = QPointer<LinuxHost>(this), shortcuts, reply] {
            if (guard)
                guard->unregisterHotkeys(shortcuts, reply);
        });
        return;
    }
    QString error;
    if (PortalGlobalShortcuts *portal = m_process->portalShortcuts()) {
        // The portal's result and error are not checked here, so this path always replies with
        // success.
        portal->unregisterHotkeys(shortcuts, &error);
        // Handlers are dropped for every id that the backend no longer lists as registered.
        forgetUnregisteredHandlers(portal->registeredIds());
        later(std::move(reply), HostResult<>::success());
        return;
    }
    if (!m_process->hotkeys()->unregisterHotkeys(shortcuts, &error)) {
        later(std::move(reply), HostResult<>::failure(m_process->hotkeys()->available() ? error : kNoGlobalKeys));
        return;
    }
    forgetUnregisteredHandlers(m_process->hotkeys()->registeredIds());
    later(std::move(reply), HostResult<>::success());
}

} // namespace lumetra
