#include "WindowsHost.h"

#include "BuildInfo.h"
#include "HostProcess.h"
#include "Updater.h"
#include "WindowsAutostart.h"
#include "lumetra_config.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

namespace lumetra {
namespace {

const QString kNoUpdater = QStringLiteral("Обновления в этой сборке не настроены.");
const QString kNoGlobalKeys = QStringLiteral("Глобальные клавиши в этой сборке для Windows пока не поддерживаются.");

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

void WindowsHost::notificationPermission(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(false));
}

void WindowsHost::requestNotificationPermission(HostReply<QString> reply)
{
    later(std::move(reply), HostResult<QString>::success(QStringLiteral("denied")));
}

void WindowsHost::showNotification(const QString &, const QString &)
{
}

void WindowsHost::registerHotkeys(const QStringList &, HotkeyHandler, HostReply<> reply)
{
    later(std::move(reply), HostResult<>::failure(kNoGlobalKeys));
}

void WindowsHost::unregisterHotkeys(const QStringList &, HostReply<> reply)
{
    later(std::move(reply), HostResult<>::success());
}

GlobalHotkeyStatus WindowsHost::globalHotkeys() const
{
    return {false, kNoGlobalKeys, {}};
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
