/*
 * Answers the host commands shared by every system by forwarding them to HostProcess. Each reply
 * goes through later(), which queues it for the next event-loop turn on this object's thread.
 * Voice toggles arrive from the process as string ids and leave as VoiceToggle values, and new
 * links are re-emitted as Host::newLinks. Update calls go to the process's updater when it has one
 * and fail with kNoUpdater otherwise. Hotkey handlers are looked up by id only when an event is
 * delivered, so pruning them with forgetUnregisteredHandlers silences those ids at once.
 */
#include "ProcessHost.h"

#include "BuildInfo.h"
#include "HostProcess.h"
#include "Updater.h"
#include "lumetra_config.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumetra {
namespace {

const QString kNoUpdater = QStringLiteral("Обновления в этой сборке не настроены.");

} // namespace

ProcessHost::ProcessHost(HostProcess *process, QObject *parent)
    : Host(parent)
    , m_process(process)
{
    // Any id other than "microphone" or "audio" is ignored and emits nothing.
    connect(m_process, &HostProcess::voiceToggle, this, [this](const QString &id) {
        if (id == QLatin1String("microphone"))
            emit voiceToggle(VoiceToggle::Microphone);
        else if (id == QLatin1String("audio"))
            emit voiceToggle(VoiceToggle::Audio);
    });
    connect(m_process->links(), &LinkService::newLinks, this, &Host::newLinks);
}

ProcessHost::~ProcessHost() = default;

void ProcessHost::setCloseToTray(bool enabled, HostReply<> reply)
{
    m_process->setCloseToTray(enabled);
    // The process call returns nothing, so success is always reported.
    later(std::move(reply), HostResult<>::success());
}

void ProcessHost::updaterAvailable(HostReply<bool> reply)
{
    later(std::move(reply), HostResult<bool>::success(m_process->updaterAvailable()));
}

void ProcessHost::setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply)
{
    QString error;
    // On failure the process fills `error`, and that text becomes the failure message.
    if (m_process->setTrayVoiceState(connected, microphone, deaf, &error))
        later(std::move(reply), HostResult<>::success());
    else
        later(std::move(reply), HostResult<>::failure(error));
}

void ProcessHost::version(HostReply<QString> reply)
{
    later(std::move(reply), HostResult<QString>::success(QString::fromLatin1(BuildInfo::version())));
}

void ProcessHost::openProjectPage(HostReply<> reply)
{
    const QUrl page(QStringLiteral(LUMETRA_PROJECT_PAGE));
    // When openUrl returns false, the reply fails and names the URL that could not be opened.
    later(std::move(reply), QDesktopServices::openUrl(page)
              ? HostResult<>::success()
              : HostResult<>::failure(QStringLiteral("Не удалось открыть %1.").arg(page.toString())));
}

void ProcessHost::currentLinks(HostReply<QStringList> reply)
{
    // A link list with no value becomes an empty list and a success, not a failure.
    later(std::move(reply), HostResult<QStringList>::success(m_process->links()->currentLinks().value_or(QStringList())));
}

void ProcessHost::forgetUnregisteredHandlers(const QList<int> &stillIds)
{
    // erase returns the next iterator, so entries can be removed during the walk. Example:
    // handlers for ids 1, 2 and 3 with stillIds {2} leave only id 2. A handler shared by several
    // ids lives on while any of them remains.
    for (auto it = m_hotkeyHandlers.begin(); it != m_hotkeyHandlers.end();) {
        if (stillIds.contains(it.key()))
            ++it;
        else
            it = m_hotkeyHandlers.erase(it);
    }
}

void ProcessHost::deliverHotkey(const QString &shortcut, int id, bool pressed)
{
    // A press queued before its hotkey was unregistered is dropped with the handler.
    const std::shared_ptr<HotkeyHandler> handler = m_hotkeyHandlers.value(id);
    // value() gives a null pointer for an id with no handler, and an empty std::function is
    // skipped as well.
    if (!handler || !*handler)
        return;
    HotkeyEvent event;
    event.shortcut = shortcut;
    event.id = id;
    event.state = pressed ? HotkeyEvent::State::Pressed : HotkeyEvent::State::Released;
    (*handler)(event);
}

void ProcessHost::checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply)
{
    // The updater answers `reply` itself. The early return keeps the moved-from reply from also
    // being failed below.
    if (Updater *updater = m_process->updater())
        return updater->check(timeoutMs, std::move(reply));
    later(std::move(reply), HostResult<std::optional<UpdateHandle>>::failure(kNoUpdater));
}

void ProcessHost::downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->downloadAndInstall(rid, std::move(progress), std::move(reply));
    later(std::move(reply), HostResult<>::failure(kNoUpdater));
}

void ProcessHost::releaseResource(quint64 rid, HostReply<> reply)
{
    if (Updater *updater = m_process->updater())
        return updater->release(rid, std::move(reply));
    later(std::move(reply), HostResult<>::failure(kNoUpdater));
}

} // namespace lumetra
