#pragma once

#include "ProcessHost.h"

namespace lumetra {

class HostProcess;

// The desktop host on Windows as the front-end sees it: start at login (the Run key),
// global keys through the keyboard hook (WindowsGlobalHotkeys) and notifications as the
// tray icon's balloons (clicking one raises the window); the rest is ProcessHost's.
class WindowsHost final : public ProcessHost
{
    Q_OBJECT
public:
    explicit WindowsHost(HostProcess *process, QObject *parent = nullptr);
    ~WindowsHost() override;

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
    bool balloonsAvailable() const;


};

} // namespace lumetra
