#pragma once

#include "ProcessHost.h"

namespace lumetra {

class HostProcess;

// The desktop host on Linux as the front-end sees it: start at login (XDG autostart),
// notifications (the freedesktop server) and global keys (the desktop portal, else X11
// grabs) on top of the services that HostProcess registered; the rest is ProcessHost's.
class LinuxHost final : public ProcessHost
{
    Q_OBJECT
public:
    explicit LinuxHost(HostProcess *process, QObject *parent = nullptr);
    ~LinuxHost() override;

    void autostartEnabled(HostReply<bool> reply) override;
    void enableAutostart(HostReply<> reply) override;
    void disableAutostart(HostReply<> reply) override;
    void notificationPermission(HostReply<bool> reply) override;
    void requestNotificationPermission(HostReply<QString> reply) override;
    void showNotification(const QString &title, const QString &body) override;
    void registerHotkeys(const QStringList &shortcuts, HotkeyHandler handler, HostReply<> reply) override;
    void unregisterHotkeys(const QStringList &shortcuts, HostReply<> reply) override;
    GlobalHotkeyStatus globalHotkeys() const override;

private:

};

} // namespace lumetra
