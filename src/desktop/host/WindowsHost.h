#pragma once

#include "Host.h"

#include <memory>

namespace lumetra {

class HostProcess;

// The desktop host on Windows as the front-end sees it: the program's own commands,
// links, the project page, updates and start at login (the Run key) on top of
// HostProcess, global keys through the keyboard hook (WindowsGlobalHotkeys), and
// notifications as the tray icon's balloons (clicking one raises the window). Every reply
// is delivered later on the main thread, never from inside the call.
class WindowsHost final : public Host
{
    Q_OBJECT
public:
    explicit WindowsHost(HostProcess *process, QObject *parent = nullptr);
    ~WindowsHost() override;

    bool present() const override { return true; }

    void setCloseToTray(bool enabled, HostReply<> reply) override;
    void updaterAvailable(HostReply<bool> reply) override;
    void setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply) override;

    void version(HostReply<QString> reply) override;
    void autostartEnabled(HostReply<bool> reply) override;
    void enableAutostart(HostReply<> reply) override;
    void disableAutostart(HostReply<> reply) override;
    void openProjectPage(HostReply<> reply) override;
    void currentLinks(HostReply<QStringList> reply) override;
    void notificationPermission(HostReply<bool> reply) override;
    void requestNotificationPermission(HostReply<QString> reply) override;
    void showNotification(const QString &title, const QString &body) override;
    void registerHotkeys(const QStringList &shortcuts, HotkeyHandler handler, HostReply<> reply) override;
    void unregisterHotkeys(const QStringList &shortcuts, HostReply<> reply) override;
    GlobalHotkeyStatus globalHotkeys() const override;
    void checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply) override;
    void downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply) override;
    void releaseResource(quint64 rid, HostReply<> reply) override;

private:
    void deliverHotkey(const QString &shortcut, int id, bool pressed);
    void forgetUnregisteredHandlers(const QList<int> &stillIds);
    bool balloonsAvailable() const;

    template <typename T>
    void later(HostReply<T> reply, HostResult<T> result);

    HostProcess *m_process;
    // Per hotkey id, the handler of the registration that made it.
    QHash<int, std::shared_ptr<HotkeyHandler>> m_hotkeyHandlers;
};

} // namespace lumetra
