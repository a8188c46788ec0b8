#include "LinuxHost.h"

#include "BuildInfo.h"
#include "FreedesktopNotifications.h"
#include "HostProcess.h"
#include "PortalGlobalShortcuts.h"
#include "Updater.h"
#include "X11GlobalHotkeys.h"
#include "XdgEntries.h"
#include "lumetra_config.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace lumetra {
namespace {

const QString kNoUpdater = QStringLiteral("Обновления в этой сборке не настроены.");
const QString kNoGlobalKeys = QStringLiteral(
    "Этот рабочий стол не даёт программам глобальных клавиш: в сеансе Wayland нужен портал рабочего стола, "
    "который их поддерживает (например, в KDE Plasma).");

} // namespace

LinuxHost::LinuxHost(HostProcess *process, QObject *parent)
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
    // Queued, so a handler may unregister hotkeys without reaching back into the
    // X11 event filter that saw the key.
    connect(m_process->hotkeys(), &X11GlobalHotkeys::hotkeyEvent, this, &LinuxHost::deliverHotkey,
            Qt::QueuedConnection);
    connect(m_process, &HostProcess::hotkeyRouteFound, this, [this] {
        if (PortalGlobalShortcuts *portal = m_process->portalShortcuts()) {
            connect(portal, &PortalGlobalShortcuts::hotkeyEvent, this, &LinuxHost::deliverHotkey, Qt::QueuedConnection);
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
    if (PortalGlobalShortcuts *portal = m_process->portalShortcuts())
        return {true, {}, portal->boundTriggers()};
    if (m_process->hotkeys()->available())
        return {true, {}, {}};
    return {false, kNoGlobalKeys, {}};
}

LinuxHost::~LinuxHost() = default;

template <typename T>
void LinuxHost::later(HostReply<T> reply, HostResult<T> result)
{
    if (!reply)
        return;
    QTimer::singleShot(0, this, [reply = std::move(reply), result = std::move(result)] { reply(result); });
}

void LinuxHost::setCloseToTray(bool enabled, HostReply<> reply)
{
    m_process->setCloseToTray(enabled);
    later(std::move(reply), HostResult<>::success());
}

void LinuxHost::updaterAvailable(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(m_process->updaterAvailable()));
}

void LinuxHost::setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply)
{
    QString error;
    if (m_process->setTrayVoiceState(connected, microphone, deaf, &error))
        later(std::move(reply), HostResult<>::success());
    else
        later(std::move(reply), HostResult<>::failure(error));
}

void LinuxHost::version(HostReply<QString> reply)
{
    later(std::move(reply), HostResult<QString>::success(QString::fromLatin1(BuildInfo::version())));
}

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

void LinuxHost::openProjectPage(HostReply<> reply)
{
    const QUrl page(QStringLiteral(LUMETRA_PROJECT_PAGE));
    later(std::move(reply), QDesktopServices::openUrl(page)
              ? HostResult<>::success()
              : HostResult<>::failure(QStringLiteral("Не удалось открыть %1.").arg(page.toString())));
}

void LinuxHost::currentLinks(HostReply<QStringList> reply)
{
    later(std::move(reply), HostResult<QStringList>::success(m_process->links()->currentLinks().value_or(QStringList())));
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
        m_process->whenHotkeyRouteKnown([guard = QPointer<LinuxHost>(this), shortcuts, handler, reply] {
            if (guard)
                guard->registerHotkeys(shortcuts, handler, reply);
        });
        return;
    }
    auto shared = std::make_shared<HotkeyHandler>(std::move(handler));
    if (PortalGlobalShortcuts *portal = m_process->portalShortcuts()) {
        portal->registerHotkeys(shortcuts, [this, guard = QPointer<LinuxHost>(this), shared, reply = std::move(reply)](
                                               const QList<int> &ids, const QString &error) {
            if (!guard)
                return;
            for (int id : ids)
                m_hotkeyHandlers.insert(id, shared);
            if (reply)
                reply(error.isEmpty() ? HostResult<>::success() : HostResult<>::failure(error));
        });
        return;
    }
    QList<int> ids;
    QString error;
    if (!m_process->hotkeys()->registerHotkeys(shortcuts, &ids, &error)) {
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
        portal->unregisterHotkeys(shortcuts, &error);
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

void LinuxHost::forgetUnregisteredHandlers(const QList<int> &stillIds)
{
    for (auto it = m_hotkeyHandlers.begin(); it != m_hotkeyHandlers.end();) {
        if (stillIds.contains(it.key()))
            ++it;
        else
            it = m_hotkeyHandlers.erase(it);
    }
}

void LinuxHost::deliverHotkey(const QString &shortcut, int id, bool pressed)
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

void LinuxHost::checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->check(timeoutMs, std::move(reply));
    later(std::move(reply), HostResult<std::optional<UpdateHandle>>::failure(kNoUpdater));
}

void LinuxHost::downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->downloadAndInstall(rid, std::move(progress), std::move(reply));
    later(std::move(reply), HostResult<>::failure(kNoUpdater));
}

void LinuxHost::releaseResource(quint64 rid, HostReply<> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->release(rid, std::move(reply));
    later(std::move(reply), HostResult<>::failure(kNoUpdater));
}

} // namespace lumetra
