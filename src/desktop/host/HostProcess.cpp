#include "HostProcess.h"

#include "DesktopState.h"
#include "FreedesktopNotifications.h"
#include "Installation.h"
#include "LinuxHost.h"
#include "MainWindowGuard.h"
#include "PortalGlobalShortcuts.h"
#include "SingleInstance.h"
#include "Tray.h"
#include "Updater.h"
#include "X11GlobalHotkeys.h"
#include "XdgEntries.h"
#include "lumetra_config.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumetra {

HostStart::HostStart() = default;
HostStart::HostStart(HostStart &&) noexcept = default;
HostStart &HostStart::operator=(HostStart &&) noexcept = default;
HostStart::~HostStart() = default;

HostStart HostStart::begin(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return begin(arguments, instanceKey(QStringLiteral(LUMETRA_APP_ID)));
}

HostStart HostStart::begin(const QStringList &arguments, const QString &key)
{
    HostStart s;
    s.m_options = StartOptions::parse(arguments);
    if (arguments.contains(QStringLiteral("--install-desktop-entry"))) {
        // The install step: make this program the user's handler of lumetra: links
        // (through the launcher when the package installed it).
        QString error;
        const Installation installation = Installation::ofThisProgram();
        const QString exe = installation.command(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
        // The package installs the icon under the application id.
        const QString icon = installation.installed() ? QStringLiteral(LUMETRA_APP_ID) : QString();
        s.m_finished = true;
        if (installSchemeHandlerEntry(QStringLiteral(LUMETRA_APP_ID), QStringLiteral("Lumetra"), exe, &error, icon)) {
            std::printf("Lumetra now opens lumetra: links (%s)\n", qPrintable(exe));
            s.m_exitCode = 0;
        } else {
            std::fprintf(stderr, "Cannot install the desktop entry: %s\n", qPrintable(error));
            s.m_exitCode = 1;
        }
        return s;
    }
    if (s.m_options.noHost)
        return s;
    s.m_guard = std::make_unique<InstanceGuard>(key);
    auto end = [&s](int code) {
        s.m_finished = true;
        s.m_exitCode = code;
        s.m_guard.reset();
    };
    switch (s.m_guard->claim(arguments, QDir::currentPath(), StartActivation::fromEnvironment())) {
    case InstanceGuard::Outcome::Primary:
        // Without any display the platform would abort with its own words; say why
        // in ours. An explicitly chosen platform (offscreen in tests) is left alone.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            reportStartFailure(QStringLiteral("no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)"));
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
    std::fprintf(stderr, "Failed to start Lumetra: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

HostProcess::HostProcess(HostStart start, QObject *parent)
    : QObject(parent)
    , m_options(start.m_options)
{
    if (start.m_guard) {
        m_instanceServer = new InstanceServer(start.m_guard->takeListeningSocket(), this);
        connect(m_instanceServer, &InstanceServer::argumentsReceived, this,
                &HostProcess::handleSecondInstance);
    }
    m_links = new LinkService(m_options.link, this);
    m_autostart = std::make_unique<XdgAutostart>(
        QStringLiteral(LUMETRA_APP_ID), QStringLiteral("Lumetra"),
        Installation::ofThisProgram().command(QCoreApplication::applicationFilePath()));
    m_notifications = new FreedesktopNotifications(QStringLiteral("Lumetra"), QStringLiteral(LUMETRA_APP_ID), this);
    connect(m_notifications, &FreedesktopNotifications::activated, this, [this](const QString &token) {
        raiseMainWindow({token, {}});
    });
    m_hotkeys = new X11GlobalHotkeys(this);
    // Whether the desktop portal gives global shortcuts is asked once set-up is done
    // (or at the first hotkey operation), never before the window's first frame.
    m_host = new LinuxHost(this, this);
}

Host *HostProcess::host() const
{
    return m_host;
}

HostProcess::~HostProcess() = default;

bool HostProcess::setUp(QWindow *mainWindow, QString *error)
{
    m_tray = new Tray(this);
    if (!m_tray->build(error))
        return false;
    connect(m_tray, &Tray::openRequested, this, &HostProcess::showMainWindow);
    connect(m_tray, &Tray::voiceToggle, this, &HostProcess::voiceToggle);
    connect(m_tray, &Tray::quitRequested, this, &HostProcess::quitNow);

    m_state = std::make_unique<DesktopState>(m_tray->microphoneItem(), m_tray->audioItem());
    m_state->setCloseToTray(m_closeToTrayBeforeSetUp);

    m_window = mainWindow;
    if (mainWindow) {
        m_windowGuard = new MainWindowGuard(mainWindow, m_state.get(), &Tray::hostAvailable, this);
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
    m_waitingForHotkeyRoute.append(std::move(then));
    askPortal();
}

void HostProcess::askPortal()
{
    if (m_portalAsked)
        return;
    m_portalAsked = true;
    // The portal is preferred wherever it offers the shortcuts; one that is only
    // activatable is started for the question when nothing else gives global
    // hotkeys (a Wayland session).
    PortalGlobalShortcuts::ask(QDBusConnection::sessionBus(), !m_hotkeys->available(), this, [this](bool offered) {
        if (offered)
            m_portalShortcuts = new PortalGlobalShortcuts(QDBusConnection::sessionBus(), this);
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
        return DetachedInstallerRunner::updateStart(
            QCoreApplication::applicationPid(), !(m_window && m_window->isVisible()), serviceBaseUrl,
            Installation::ofThisProgram().command(QCoreApplication::applicationFilePath()));
    };
    auto started = [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &HostProcess::quitNow, Qt::QueuedConnection); };
    setUpdater(std::make_unique<Updater>(UpdaterConfig::fromBuild(serviceBaseUrl),
                                         std::make_unique<DetachedInstallerRunner>(arguments, started)));
}

void HostProcess::setUpdater(std::unique_ptr<Updater> updater)
{
    m_updater = std::move(updater);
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
    m_links->handleForwardedArguments(arguments);
    raiseMainWindow(activation);
    emit secondInstance(arguments, workingDirectory, activation);
}

void HostProcess::raiseMainWindow(const StartActivation &activation)
{
    if (!m_window) {
        m_showAtSetUp = true;
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")) && !activation.xdgActivationToken.isEmpty()) {
        // Qt's Wayland plugin activates with this token at requestActivate() and
        // then forgets it.
        qputenv("XDG_ACTIVATION_TOKEN", activation.xdgActivationToken.toUtf8());
    } else if (platform == QLatin1String("xcb") && !activation.startupId.isEmpty()) {
        // The window manager reads the start's time from the window's startup id
        // and lets the raise take the focus.
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *c = x11->connection();
            auto atom = [c](const char *name) {
                xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
                const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
                std::free(r);
                return a;
            };
            const QByteArray id = activation.startupId.toUtf8();
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(m_window->winId()), atom("_NET_STARTUP_ID"),
                                atom("UTF8_STRING"), 8, uint32_t(id.size()), id.constData());
            xcb_flush(c);
        }
    }
    showMainWindow();
}

} // namespace lumetra
