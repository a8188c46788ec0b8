#include "WindowsHost.h"

#include "BuildInfo.h"
#include "HostProcess.h"
#include "Updater.h"
#include "Tray.h"
#include "WindowsAutostart.h"
#include "WindowsGlobalHotkeys.h"
#include "lumetra_config.h"

#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace lumetra {
namespace {

const QString kNoUpdater = QStringLiteral("Обновления в этой сборке не настроены.");

} // namespace

WindowsHost::WindowsHost(HostProcess *process, QObject *parent)
    : Host(parent)
    , m_process(process)
{
    connect(m_process, &HostProcess::voiceToggle, this, [this](const QString &id) {
        if (id == QLatin1String("microphone"))
            emit voiceToggle(VoiceToggle::Microphone);
        else if (id == QLatin1String("audio"))
            emit voiceToggle(VoiceToggle::Audio);
    });
    connect(m_process->links(), &LinkService::newLinks, this, &Host::newLinks);
    // Queued, so a handler may unregister hotkeys without reaching back into the delivery.
    connect(m_process->windowsHotkeys(), &WindowsGlobalHotkeys::hotkeyEvent, this, &WindowsHost::deliverHotkey,
            Qt::QueuedConnection);
}

WindowsHost::~WindowsHost() = default;

template <typename T>
void WindowsHost::later(HostReply<T> reply, HostResult<T> result)
{
    if (!reply)
        return;
    QTimer::singleShot(0, this, [reply = std::move(reply), result = std::move(result)] { reply(result); });
}

void WindowsHost::setCloseToTray(bool enabled, HostReply<> reply)
{
    m_process->setCloseToTray(enabled);
    later(std::move(reply), HostResult<>::success());
}

void WindowsHost::updaterAvailable(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(m_process->updaterAvailable()));
}

void WindowsHost::setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply)
{
    QString error;
    if (m_process->setTrayVoiceState(connected, microphone, deaf, &error))
        later(std::move(reply), HostResult<>::success());
    else
        later(std::move(reply), HostResult<>::failure(error));
}

void WindowsHost::version(HostReply<QString> reply)
{
    later(std::move(reply), HostResult<QString>::success(QString::fromLatin1(BuildInfo::version())));
}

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

void WindowsHost::openProjectPage(HostReply<> reply)
{
    const QUrl page(QStringLiteral(LUMETRA_PROJECT_PAGE));
    later(std::move(reply), QDesktopServices::openUrl(page)
              ? HostResult<>::success()
              : HostResult<>::failure(QStringLiteral("Не удалось открыть %1.").arg(page.toString())));
}

void WindowsHost::currentLinks(HostReply<QStringList> reply)
{
    later(std::move(reply), HostResult<QStringList>::success(m_process->links()->currentLinks().value_or(QStringList())));
}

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
    forgetUnregisteredHandlers(m_process->windowsHotkeys()->registeredIds());
    later(std::move(reply), HostResult<>::success());
}

void WindowsHost::forgetUnregisteredHandlers(const QList<int> &stillIds)
{
    for (auto it = m_hotkeyHandlers.begin(); it != m_hotkeyHandlers.end();) {
        if (stillIds.contains(it.key()))
            ++it;
        else
            it = m_hotkeyHandlers.erase(it);
    }
}

void WindowsHost::deliverHotkey(const QString &shortcut, int id, bool pressed)
{
    // A press queued before its hotkey was unregistered is dropped with the handler.
    const std::shared_ptr<HotkeyHandler> handler = m_hotkeyHandlers.value(id);
    if (!handler || !*handler)
        return;
    HotkeyEvent event;
    event.shortcut = shortcut;
    event.id = id;
    event.state = pressed ? HotkeyEvent::State::Pressed : HotkeyEvent::State::Released;
    (*handler)(event);
}

GlobalHotkeyStatus WindowsHost::globalHotkeys() const
{
    return {true, {}, {}};
}

void WindowsHost::checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->check(timeoutMs, std::move(reply));
    later(std::move(reply), HostResult<std::optional<UpdateHandle>>::failure(kNoUpdater));
}

void WindowsHost::downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->downloadAndInstall(rid, std::move(progress), std::move(reply));
    later(std::move(reply), HostResult<>::failure(kNoUpdater));
}

void WindowsHost::releaseResource(quint64 rid, HostReply<> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->release(rid, std::move(reply));
    later(std::move(reply), HostResult<>::failure(kNoUpdater));
}

} // namespace lumetra
