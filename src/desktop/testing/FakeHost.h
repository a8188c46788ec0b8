#pragma once
// A scriptable Host for tests: records every call, answers from its fields,
// fails an operation on request, and can hold replies until the test releases
// them. Events are sent by emitting the Host signals directly.

#include "Host.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

#include <functional>

namespace lumetra {

class FakeHost final : public Host
{
    Q_OBJECT
public:
    explicit FakeHost(bool present = true, QObject *parent = nullptr);

    // --- Script ---
    QString versionText = QStringLiteral("0.1.51");
    bool updater = false;
    bool autostart = false;
    bool notificationsAllowed = true;
    QString permissionAnswer = QStringLiteral("granted");
    QStringList startupLinks;
    std::optional<UpdateHandle> offeredUpdate;
    // Hotkey texts that another program already holds.
    QSet<QString> takenHotkeys;

    // The next call of `operation` (the method name, e.g. "setCloseToTray")
    // fails with `error`; several calls queue up.
    void failNext(const QString &operation, const QString &error);
    // While held, replies wait until releaseReplies() (in call order).
    void holdReplies(bool hold) { m_hold = hold; }
    int heldReplies() const { return int(m_held.size()); }
    void releaseReplies();

    // Every call as "name(arg, arg)", in order.
    QStringList calls;
    // State the host would show.
    bool closeToTray = true;
    struct TrayState { bool connected = false, microphone = false, deaf = false; } tray;
    QList<QPair<QString, QString>> notifications; // title, body
    QSet<QString> registeredHotkeys() const;
    QList<quint64> releasedResources;
    QList<quint64> installed;

    // What globalHotkeys() answers (available by default); setting it emits the change.
    void setGlobalHotkeys(const GlobalHotkeyStatus &status)
    {
        m_globalHotkeys = status;
        emit globalHotkeysChanged();
    }
    GlobalHotkeyStatus globalHotkeys() const override { return m_globalHotkeys; }

    // Delivers a press or release of a registered hotkey; false when none holds it.
    bool sendHotkey(const QString &shortcut, HotkeyEvent::State state);

    bool present() const override { return m_present; }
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
    void checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply) override;
    void downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply) override;
    void releaseResource(quint64 rid, HostReply<> reply) override;

private:
    GlobalHotkeyStatus m_globalHotkeys{true, {}, {}};
    // Answers `reply` later: with the queued failure of `op` if any, else by
    // running `effect` and passing its value.
    template <typename T>
    void answer(const QString &op, HostReply<T> reply, std::function<T()> effect);
    void deliver(std::function<void()> fn);

    bool m_present;
    bool m_hold = false;
    QList<std::function<void()>> m_held;
    QHash<QString, QStringList> m_failures;
    struct Registration { int id; HotkeyHandler handler; };
    QMap<QString, Registration> m_hotkeys;
    int m_nextHotkeyId = 1;
};

} // namespace lumetra
