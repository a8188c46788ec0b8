#pragma once

#include "Host.h"

#include <QHash>
#include <QTimer>

#include <memory>

namespace lumetra {

class HostProcess;

// What every operating system's host answers the same way on top of HostProcess: the
// program's own commands (close to tray, the tray's voice state, the version, the
// project page, links), updates through the process's updater, and delivering a hotkey
// to the handler of the registration that made it. Each system's host (LinuxHost,
// WindowsHost) adds start at login, notifications and global keys. Every reply is
// delivered later on the main thread, never from inside the call.
class ProcessHost : public Host
{
    Q_OBJECT
public:
    explicit ProcessHost(HostProcess *process, QObject *parent = nullptr);
    ~ProcessHost() override;

    bool present() const override { return true; }

    void setCloseToTray(bool enabled, HostReply<> reply) override;
    void updaterAvailable(HostReply<bool> reply) override;
    void setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply) override;
    void version(HostReply<QString> reply) override;
    void openProjectPage(HostReply<> reply) override;
    void currentLinks(HostReply<QStringList> reply) override;
    void checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply) override;
    void downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply) override;
    void releaseResource(quint64 rid, HostReply<> reply) override;

protected:
    template <typename T>
    void later(HostReply<T> reply, HostResult<T> result)
    {
        if (!reply)
            return;
        QTimer::singleShot(0, this, [reply = std::move(reply), result = std::move(result)] { reply(result); });
    }
    // Hands a key event to the handler registered for `id`; a press queued before its
    // hotkey was unregistered is dropped with the handler.
    void deliverHotkey(const QString &shortcut, int id, bool pressed);
    // Drops the handlers of every id not in `stillIds`.
    void forgetUnregisteredHandlers(const QList<int> &stillIds);

    HostProcess *m_process;
    // One handler per registration call, shared by the hotkeys of that call.
    QHash<int, std::shared_ptr<HotkeyHandler>> m_hotkeyHandlers;
};

} // namespace lumetra
