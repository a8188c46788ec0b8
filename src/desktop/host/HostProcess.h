#pragma once

#include "InstanceMessage.h"
#include "LinkService.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <QWindow>

namespace lumetra {

class DesktopState;
class FreedesktopNotifications;
class Host;
class InstanceGuard;
class InstanceServer;
class MainWindowGuard;
class PortalGlobalShortcuts;
class Tray;
class Updater;
class WindowsAutostart;
class WindowsGlobalHotkeys;
class X11GlobalHotkeys;
class XdgAutostart;

// The first step of a start, before the application object exists: runs the
// single-instance guard on the command line's options (unless --no-host). When another copy runs,
// the arguments and working directory are handed to it and this process is done.
// --install-desktop-entry installs the user's lumetra: link handler entry for this
// executable and is done as well.
class HostStart
{
public:
    static HostStart begin(const StartOptions &options);
    // With the instance key given (tests run apart from a running program).
    static HostStart begin(const StartOptions &options, const QString &instanceKey);

    HostStart(HostStart &&) noexcept;
    HostStart &operator=(HostStart &&) noexcept;
    ~HostStart();

    // True when main should return exitCode() at once: the arguments went to the
    // running copy (0), or the guard failed (the reason is already on stderr).
    bool finished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    const StartOptions &options() const { return m_options; }

private:
    HostStart();
    friend class HostProcess;

    // Defined by each operating system's part: makes this executable the user's handler
    // of lumetra: links and says so on stdout (stderr on failure); the exit code.
    static int installLinkHandler();
    // Why the primary copy cannot show a window (empty when it can).
    static QString missingGraphicalSession();

    StartOptions m_options;
    std::unique_ptr<InstanceGuard> m_guard;
    bool m_finished = false;
    int m_exitCode = 0;
};

// Writes "Failed to start Lumetra: <reason>" to stderr.
void reportStartFailure(const QString &reason);

// Start-up care of the display platform, before the application object exists (on
// Linux: a Wayland compositor without a seat, see WaylandPlatform).
void prepareDisplayPlatform();

// The desktop host of a running program. Construct it right after the application
// object (a QApplication): it registers the platform services in order (the
// single-instance server with its hand-over handler, links, start at login,
// notifications, hotkeys). Then hand the hidden main window to setUp(), which builds
// the tray and DesktopState, installs the close handling and shows the window unless
// the program was started with --background. A close-to-tray preference that the
// front-end sends before set-up is kept and applied to DesktopState.
class HostProcess : public QObject
{
    Q_OBJECT
public:
    explicit HostProcess(HostStart start, QObject *parent = nullptr);
    ~HostProcess() override;

    const StartOptions &options() const { return m_options; }

    // The front-end's door to this host.
    Host *host() const;

    bool setUp(QWindow *mainWindow, QString *error);

    // The program's own operations.
    bool setTrayVoiceState(bool connected, bool microphone, bool deaf, QString *error);
    void setCloseToTray(bool enabled);
    bool updaterAvailable() const { return m_updaterAvailable; }
    void setUpdaterAvailable(bool available) { m_updaterAvailable = available; }
    // Self-update from this build's settings: the release manifest on the host of
    // `serviceBaseUrl` (unless the build names another address), checked with the
    // built-in public key. Without a key the updater stays unavailable.
    void enableUpdates(const QString &serviceBaseUrl);
    // Takes `updater` as the one behind the update operations; available while it
    // is configured.
    void setUpdater(std::unique_ptr<Updater> updater);
    // Null until updates are enabled.
    Updater *updater() const { return m_updater.get(); }
    void showMainWindow();

    LinkService *links() const { return m_links; }
    // The Linux desktop's services (made by the Linux part only).
    XdgAutostart *autostart() const;
    FreedesktopNotifications *notifications() const;
    X11GlobalHotkeys *hotkeys() const;
    // The desktop portal's global shortcuts, where the portal offers them (chosen
    // over X11 grabs, which a Wayland session does not pass on); null otherwise, and
    // until the portal has answered.
    PortalGlobalShortcuts *portalShortcuts() const;
    // Start at login through the Run key (made by the Windows part only).
    WindowsAutostart *windowsAutostart() const;
    // Global keys through the keyboard hook (made by the Windows part only).
    WindowsGlobalHotkeys *windowsHotkeys() const;
    // Whether the portal's answer is in: the portal is asked without waiting once
    // set-up is done, or at the first call of whenHotkeyRouteKnown().
    bool hotkeyRouteKnown() const { return m_hotkeyRouteKnown; }
    // Runs `then` once the answer is in (at once when it is), in the order asked.
    void whenHotkeyRouteKnown(std::function<void()> then);
    Tray *tray() const { return m_tray; }
    DesktopState *desktopState() const { return m_state.get(); }
    QWindow *mainWindow() const { return m_window; }

    // Ends the program at once with status 0 ("Выход" in the tray).
    static void quitNow();

signals:
    void voiceToggle(const QString &id);
    // Arguments handed over by a later start, after the link service has seen them.
    void secondInstance(const QStringList &arguments, const QString &workingDirectory,
                        const lumetra::StartActivation &activation);
    // The portal has answered; portalShortcuts() is set where it offers them.
    void hotkeyRouteFound();

private:
    void handleSecondInstance(const QStringList &arguments, const QString &workingDirectory,
                              const StartActivation &activation);
    // Shows the window, raised with the later start's activation where the desktop
    // needs one (Wayland) or honours one (X11).
    void raiseMainWindow(const StartActivation &activation);
    // Asks once whether the desktop portal gives global shortcuts (the answer arrives
    // later); findHotkeyRoute, of the per-OS part, finds out and calls `found`.
    void askPortal();
    void findHotkeyRoute(std::function<void()> found);

    // The operating system's own services (start at login, notifications, global
    // keys), defined by the per-OS part of this class.
    struct PlatformServices;

    StartOptions m_options;
    InstanceServer *m_instanceServer = nullptr;
    LinkService *m_links = nullptr;
    std::unique_ptr<PlatformServices> m_platform;
    bool m_portalAsked = false;
    bool m_hotkeyRouteKnown = false;
    QList<std::function<void()>> m_waitingForHotkeyRoute;
    Tray *m_tray = nullptr;
    std::unique_ptr<DesktopState> m_state;
    std::unique_ptr<Updater> m_updater;
    MainWindowGuard *m_windowGuard = nullptr;
    QPointer<QWindow> m_window;
    bool m_updaterAvailable = false;
    bool m_closeToTrayBeforeSetUp = true;
    // A later start asked for the window before set-up had it: shown once it has.
    bool m_showAtSetUp = false;
    Host *m_host = nullptr;
};

} // namespace lumetra
