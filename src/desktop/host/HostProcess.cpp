/*
 * Carries out the platform-independent part of the start and of the desktop host. HostStart::begin
 * runs before the application object exists and decides whether this process goes on, hands its
 * arguments to a running copy, or ends with an exit code. HostProcess::setUp then builds the tray
 * and DesktopState and applies a close-to-tray choice that was stored while no state existed. It
 * asks once for the hotkey route and queues callers until the answer comes. It also wires up the
 * updater and passes a later start's arguments to the link service and the window.
 */
#include "HostProcess.h"

#include "DesktopState.h"
#include "Installation.h"
#include "MainWindowGuard.h"
#ifdef Q_OS_WIN
#include "SingleInstanceWindows.h"
#else
#include "SingleInstance.h"
#endif
#include "Tray.h"
#include "Updater.h"
#include "lumetra_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace lumetra {

HostStart::HostStart() = default;
HostStart::HostStart(HostStart &&) noexcept = default;
HostStart &HostStart::operator=(HostStart &&) noexcept = default;
HostStart::~HostStart() = default;

HostStart HostStart::begin(const StartOptions &options)
{
    // The production instance key is derived from the build's application id.
    return begin(options, instanceKey(QStringLiteral(LUMETRA_APP_ID)));
}

HostStart HostStart::begin(const StartOptions &options, const QString &key)
{
    HostStart s;
    s.m_options = options;
    // The entry is installed before any guard is made, so this works even while another copy is
    // running.
    if (options.installDesktopEntry) {
        s.m_finished = true;
        s.m_exitCode = installLinkHandler();
        return s;
    }
    // With --no-host, m_guard stays null, so neither per-OS constructor creates an instance
    // server.
    if (options.noHost)
        return s;
    s.m_guard = std::make_unique<InstanceGuard>(key);
    // Releasing the guard here leaves a finished start holding nothing, and the null guard also
    // keeps HostProcess from building a server.
    auto end = [&s](int code) {
        s.m_finished = true;
        s.m_exitCode = code;
        s.m_guard.reset();
    };
    // On Forwarded, these arguments, the working directory and the activation reach the primary
    // copy's handleSecondInstance.
    switch (s.m_guard->claim(options.arguments, QDir::currentPath(), StartActivation::fromEnvironment())) {
    case InstanceGuard::Outcome::Primary:
        // The primary copy keeps its guard, but without a display it still ends with code 1 and
        // the reason on stderr.
        if (const QString missing = missingGraphicalSession(); !missing.isEmpty()) {
            reportStartFailure(missing);
            end(1);
        }
        break;
    case InstanceGuard::Outcome::Forwarded:
        end(0);
        break;
    case InstanceGuard::Outcome::Failed:
        reportStartFailure(s.m_guard->error());
        end(1);
        break;
    }
    return s;
}

void reportStartFailure(const QString &reason)
{
    // The reason is converted with toLocal8Bit to the terminal's encoding and flushed at once,
    // because main returns right after this.
    std::fprintf(stderr, "Failed to start Lumetra: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

Host *HostProcess::host() const
{
    return m_host;
}

bool HostProcess::setUp(QWindow *mainWindow, QString *error)
{
    m_tray = new Tray(this);
    // If the tray cannot be built, m_state stays null. setTrayVoiceState then keeps refusing and
    // setCloseToTray keeps storing its value.
    if (!m_tray->build(error))
        return false;
    connect(m_tray, &Tray::openRequested, this, &HostProcess::showMainWindow);
    connect(m_tray, &Tray::voiceToggle, this, &HostProcess::voiceToggle);
    connect(m_tray, &Tray::quitRequested, this, &HostProcess::quitNow);

    // The stored preference is applied here. For example, setCloseToTray(false) called before
    // setUp leaves m_closeToTrayBeforeSetUp false, so the new state starts as false.
    m_state = std::make_unique<DesktopState>(m_tray->microphoneItem(), m_tray->audioItem());
    m_state->setCloseToTray(m_closeToTrayBeforeSetUp);

    m_window = mainWindow;
    if (mainWindow) {
        m_windowGuard = new MainWindowGuard(mainWindow, m_state.get(), &Tray::hostAvailable, this);
        // A later start that asked for the window before setUp set m_showAtSetUp, and that
        // overrides --background.
        if (!m_options.background || m_showAtSetUp)
            showMainWindow();
    }
    // After the window's first frame has been asked for.
    QMetaObject::invokeMethod(this, &HostProcess::askPortal, Qt::QueuedConnection);
    return true;
}

void HostProcess::whenHotkeyRouteKnown(std::function<void()> then)
{
    if (m_hotkeyRouteKnown) {
        then();
        return;
    }
    // The callback is queued before askPortal is called. If the portal was already asked,
    // askPortal returns at once and the callback simply waits for the answer.
    m_waitingForHotkeyRoute.append(std::move(then));
    askPortal();
}

void HostProcess::askPortal()
{
    if (m_portalAsked)
        return;
    m_portalAsked = true;
    findHotkeyRoute([this] {
        // The flag is set before the waiters run. std::exchange empties the list first, so a
        // waiter that calls whenHotkeyRouteKnown runs at once instead of adding to the list being
        // walked.
        m_hotkeyRouteKnown = true;
        emit hotkeyRouteFound();
        for (const std::function<void()> &then : std::exchange(m_waitingForHotkeyRoute, {}))
            then();
    });
}

bool HostProcess::setTrayVoiceState(bool connected, bool microphone, bool deaf, QString *error)
{
    if (!m_state) {
        *error = QStringLiteral("Значок в трее ещё не готов.");
        return false;
    }
    return Tray::applyVoiceState(m_state->microphoneItem(), m_state->soundItem(), connected,
                                 microphone, deaf, error);
}

void HostProcess::setCloseToTray(bool enabled)
{
    if (m_state)
        m_state->setCloseToTray(enabled);
    else
        m_closeToTrayBeforeSetUp = enabled;
}

void HostProcess::enableUpdates(const QString &serviceBaseUrl)
{
    // The package installs beside this version and starts the new one once this
    // process has ended, hidden again when this one is hidden now.
    auto arguments = [this, serviceBaseUrl] {
        // The arguments are computed when the runner asks for them, so the "hidden" flag reflects
        // that moment: it is true when there is no window or the window is not visible.
        return DetachedInstallerRunner::updateStart(
            QCoreApplication::applicationPid(), !(m_window && m_window->isVisible()), serviceBaseUrl,
            Installation::ofThisProgram().command(QCoreApplication::applicationFilePath()));
    };
    // The quit is queued so that it happens from the event loop, after the runner has reported the
    // start.
    auto started = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &HostProcess::quitNow, Qt::QueuedConnection); };
    setUpdater(std::make_unique<Updater>(UpdaterConfig::fromBuild(serviceBaseUrl),
                                         std::make_unique<DetachedInstallerRunner>(arguments, started)));
}

void HostProcess::setUpdater(std::unique_ptr<Updater> updater)
{
    m_updater = std::move(updater);
    // A null updater, or one that is not configured, leaves updates unavailable.
    setUpdaterAvailable(m_updater && m_updater->configured());
}

void HostProcess::showMainWindow()
{
    MainWindowGuard::showMainWindow(m_window);
}

void HostProcess::quitNow()
{
    QCoreApplication::exit(0);
}

void HostProcess::handleSecondInstance(const QStringList &arguments, const QString &workingDirectory,
                                       const StartActivation &activation)
{
    // If the window does not exist yet, raiseMainWindow only sets m_showAtSetUp, and setUp shows
    // the window later.
    m_links->handleForwardedArguments(arguments);
    raiseMainWindow(activation);
    emit secondInstance(arguments, workingDirectory, activation);
}

} // namespace lumetra
