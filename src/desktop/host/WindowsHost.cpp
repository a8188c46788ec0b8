/*
 * Answers the front-end's host requests on Windows by passing them to objects that HostProcess
 * owns: autostart to WindowsAutostart, global keys to WindowsGlobalHotkeys, and notifications to
 * the tray icon. Each request method hands a success, or the failure text from the object it
 * called, to its reply through later(). Every hotkey id that is registered is mapped to the
 * handler passed with it, so one handler serves all the shortcuts of its call. deliverHotkey
 * receives hotkeyEvent through a queued connection.
 */
#include "WindowsHost.h"

#include "HostProcess.h"
#include "Tray.h"
#include "WindowsAutostart.h"
#include "WindowsGlobalHotkeys.h"

#include <QSystemTrayIcon>

namespace lumetra {
WindowsHost::WindowsHost(HostProcess *process, QObject *parent)
    : ProcessHost(process, parent)
{
    // Queued, so a handler may unregister hotkeys without reaching back into the delivery.
    connect(m_process->windowsHotkeys(), &WindowsGlobalHotkeys::hotkeyEvent, this, &WindowsHost::deliverHotkey,
            Qt::QueuedConnection);
}

WindowsHost::~WindowsHost() = default;

void WindowsHost::autostartEnabled(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(m_process->windowsAutostart()->isEnabled()));
}

void WindowsHost::enableAutostart(HostReply<> reply)
{
    QString error;
    later(std::move(reply), m_process->windowsAutostart()->enable(&error) ? HostResult<>::success()
                                                                          : HostResult<>::failure(error));
}

void WindowsHost::disableAutostart(HostReply<> reply)
{
    QString error;
    later(std::move(reply), m_process->windowsAutostart()->disable(&error) ? HostResult<>::success()
                                                                           : HostResult<>::failure(error));
}

// Both a system tray and message support are needed. If either is missing, notificationPermission
// reports false and showNotification returns without showing anything.
bool WindowsHost::balloonsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages();
}

void WindowsHost::notificationPermission(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(balloonsAvailable()));
}

void WindowsHost::requestNotificationPermission(HostReply<QString> reply)
{
    // Balloons need no permission of their own: the tray area shows them or there is none.
    later(std::move(reply), HostResult<QString>::success(balloonsAvailable() ? QStringLiteral("granted")
                                                                             : QStringLiteral("denied")));
}

void WindowsHost::showNotification(const QString &title, const QString &body)
{
    // Before set-up there is no tray icon yet and the notification is dropped.
    Tray *tray = m_process->tray();
    QSystemTrayIcon *icon = tray ? tray->icon() : nullptr;
    if (!icon || !balloonsAvailable())
        return;
    // UniqueConnection keeps repeated notifications from piling up connections, so one click
    // raises the main window once rather than once for each notification shown.
    connect(icon, &QSystemTrayIcon::messageClicked, m_process, &HostProcess::showMainWindow, Qt::UniqueConnection);
    icon->showMessage(title, body, QSystemTrayIcon::Information);
}

void WindowsHost::registerHotkeys(const QStringList &shortcuts, HotkeyHandler handler, HostReply<> reply)
{
    QList<int> ids;
    QString error;
    if (!m_process->windowsHotkeys()->registerHotkeys(shortcuts, &ids, &error)) {
        later(std::move(reply), HostResult<>::failure(error));
        return;
    }
    // One shared handler serves every id of this call: registering Ctrl+A and Ctrl+B gives two ids
    // that point at the same handler. On failure nothing was registered, so no id is stored.
    auto shared = std::make_shared<HotkeyHandler>(std::move(handler));
    for (int id : std::as_const(ids))
        m_hotkeyHandlers.insert(id, shared);
    later(std::move(reply), HostResult<>::success());
}

void WindowsHost::unregisterHotkeys(const QStringList &shortcuts, HostReply<> reply)
{
    QString error;
    if (!m_process->windowsHotkeys()->unregisterHotkeys(shortcuts, &error)) {
        later(std::move(reply), HostResult<>::failure(error));
        return;
    }
    // Texts that were not registered are skipped. The remaining registered ids are therefore
    // passed on, and the handlers to drop are found from those ids rather than from the texts.
    forgetUnregisteredHandlers(m_process->windowsHotkeys()->registeredIds());
    later(std::move(reply), HostResult<>::success());
}

GlobalHotkeyStatus WindowsHost::globalHotkeys() const
{
    // Always reported as available, with the other two fields left empty.
    return {true, {}, {}};
}

} // namespace lumetra
