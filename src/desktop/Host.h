#pragma once
// The front-end's one door to the desktop host: the program's own commands and
// event, and the platform services reached through the host. Nothing else is
// offered (in particular no general "open an address": only the project page).
//
// Every operation is asynchronous: its reply is called exactly once, later, on
// the main thread, with a value or an error text shown as it stands. Replies may
// arrive after the caller is gone: wrap them with lumetra::guardedReply().
// Callers check present() first; without the host (NullHost) nothing is sent.

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace lumetra {

// A value or an error text. HostResult<> carries no value.
template <typename T = std::monostate>
class HostResult
{
public:
    static HostResult success(T value = T{}) { return HostResult(std::move(value), QString(), true); }
    static HostResult failure(QString error) { return HostResult(T{}, std::move(error), false); }

    bool ok() const { return m_ok; }
    const T &value() const { return m_value; }
    const QString &error() const { return m_error; }

private:
    HostResult(T value, QString error, bool ok) : m_value(std::move(value)), m_error(std::move(error)), m_ok(ok) {}
    T m_value;
    QString m_error;
    bool m_ok;
};

template <typename T = std::monostate>
using HostReply = std::function<void(const HostResult<T> &)>;

// Wraps a reply so that it does nothing once `context` has been destroyed.
template <typename T = std::monostate, typename F>
HostReply<T> guardedReply(QObject *context, F &&fn)
{
    return [guard = QPointer<QObject>(context), fn = std::forward<F>(fn)](const HostResult<T> &r) {
        if (guard)
            fn(r);
    };
}

// Which tray voice item the user picked.
enum class VoiceToggle { Microphone, Audio };

// One press or release of a registered global hotkey.
struct HotkeyEvent
{
    enum class State { Pressed, Released };
    QString shortcut; // the hotkey text as registered, e.g. "Ctrl+Shift+M" or "F9"
    int id = 0;
    State state = State::Pressed;
};
using HotkeyHandler = std::function<void(const HotkeyEvent &)>;

// What global hotkeys this desktop gives: whether registerHotkeys() can work at
// all, why not (a Russian sentence for the settings view), and, per registered
// hotkey text, the trigger the desktop actually bound where it differs (a portal
// desktop lets the user choose another key).
struct GlobalHotkeyStatus
{
    bool available = false;
    QString unavailableReason;
    QHash<QString, QString> boundTriggers;

    bool operator==(const GlobalHotkeyStatus &) const = default;
};

// A newer release offered by the update endpoint; `rid` names the host resource
// that holds it until releaseResource().
struct UpdateHandle
{
    quint64 rid = 0;
    QString currentVersion;
    QString version;
    QString date;
    QString body;        // release notes
    QJsonObject rawJson; // the whole manifest entry
};

// Progress of a download: Started (contentLength, -1 when unknown), Progress
// (chunkLength), Finished.
struct UpdateProgress
{
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    qint64 contentLength = -1;
    qint64 chunkLength = 0;
};
using UpdateProgressHandler = std::function<void(const UpdateProgress &)>;

class Host : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Host() override = default;

    // True when the front-end runs inside the desktop host. Fixed for the
    // lifetime of the object.
    virtual bool present() const = 0;

    // --- The program's own commands ---
    // Sets the host's close-to-tray flag.
    virtual void setCloseToTray(bool enabled, HostReply<> reply) = 0;
    // True when update checks can work in this build; never changes.
    virtual void updaterAvailable(HostReply<bool> reply) = 0;
    // Relabels and enables the tray's voice items.
    virtual void setTrayVoiceState(bool connected, bool microphone, bool deaf, HostReply<> reply) = 0;

    // --- Platform services ---
    // The program version, e.g. "0.1.51".
    virtual void version(HostReply<QString> reply) = 0;
    // Start-at-login entry: exists and is not switched off.
    virtual void autostartEnabled(HostReply<bool> reply) = 0;
    // Creates or renews the entry (runs this executable with --background).
    virtual void enableAutostart(HostReply<> reply) = 0;
    virtual void disableAutostart(HostReply<> reply) = 0;
    // Opens the project page (fixed at build time) in the default browser.
    virtual void openProjectPage(HostReply<> reply) = 0;
    // The links the program was started with; empty when there were none.
    virtual void currentLinks(HostReply<QStringList> reply) = 0;
    // Desktop notifications: whether they are allowed; ask for permission
    // ("granted", "denied" or "default"); show one.
    virtual void notificationPermission(HostReply<bool> reply) = 0;
    virtual void requestNotificationPermission(HostReply<QString> reply) = 0;
    virtual void showNotification(const QString &title, const QString &body) = 0;
    // Global hotkeys: `handler` gets every press and release of the hotkeys of
    // this registration, in order, until they are unregistered. Fails when a
    // text cannot be parsed or a hotkey is already taken.
    virtual void registerHotkeys(const QStringList &shortcuts, HotkeyHandler handler, HostReply<> reply) = 0;
    virtual void unregisterHotkeys(const QStringList &shortcuts, HostReply<> reply) = 0;
    // The state of global hotkeys now; globalHotkeysChanged() follows it. Without
    // global hotkeys push-to-talk works only while the window has the focus.
    virtual GlobalHotkeyStatus globalHotkeys() const { return {}; }
    // Updates: check (nullopt when nothing newer is offered), download and
    // install as one step, release a handle.
    virtual void checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> reply) = 0;
    virtual void downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler progress, HostReply<> reply) = 0;
    virtual void releaseResource(quint64 rid, HostReply<> reply) = 0;

signals:
    // The user picked a voice item of the tray menu ("desktop:voice-toggle").
    void voiceToggle(lumetra::VoiceToggle which);
    // A second start of the program forwarded links (new-link event).
    void newLinks(const QStringList &links);
    // globalHotkeys() changed (the desktop bound another trigger, or global hotkeys
    // became available or went away).
    void globalHotkeysChanged();
};

// The host of a front-end that runs without one (--no-host, most tests):
// present() is false and every operation fails.
class NullHost final : public Host
{
    Q_OBJECT
public:
    using Host::Host;
    bool present() const override { return false; }
    void setCloseToTray(bool, HostReply<> reply) override;
    void updaterAvailable(HostReply<bool> reply) override;
    void setTrayVoiceState(bool, bool, bool, HostReply<> reply) override;
    void version(HostReply<QString> reply) override;
    void autostartEnabled(HostReply<bool> reply) override;
    void enableAutostart(HostReply<> reply) override;
    void disableAutostart(HostReply<> reply) override;
    void openProjectPage(HostReply<> reply) override;
    void currentLinks(HostReply<QStringList> reply) override;
    void notificationPermission(HostReply<bool> reply) override;
    void requestNotificationPermission(HostReply<QString> reply) override;
    void showNotification(const QString &, const QString &) override {}
    void registerHotkeys(const QStringList &, HotkeyHandler, HostReply<> reply) override;
    void unregisterHotkeys(const QStringList &, HostReply<> reply) override;
    void checkForUpdate(int, HostReply<std::optional<UpdateHandle>> reply) override;
    void downloadAndInstallUpdate(quint64, UpdateProgressHandler, HostReply<> reply) override;
    void releaseResource(quint64, HostReply<> reply) override;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::VoiceToggle)
