// The Linux part of the desktop host's process: the start (single instance over a
// local socket, the graphical session check, the link handler entry), the Linux
// desktop's services, and raising the window with the start's activation.
#include "HostProcess.h"

#include "DesktopState.h"
#include "FreedesktopNotifications.h"
#include "Installation.h"
#include "LinuxHost.h"
#include "MainWindowGuard.h"
#include "PortalGlobalShortcuts.h"
#include "SingleInstance.h"
#include "Updater.h"
#include "WaylandPlatform.h"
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

struct HostProcess::PlatformServices
{
    std::unique_ptr<XdgAutostart> autostart;
    FreedesktopNotifications *notifications = nullptr;
    X11GlobalHotkeys *hotkeys = nullptr;
    PortalGlobalShortcuts *portalShortcuts = nullptr;
};

void prepareDisplayPlatform()
{
    WaylandPlatform::prepare();
}

int HostStart::installLinkHandler()
{
    // Through the launcher when the package installed it. No application object exists
    // yet to name this executable.
    QString error;
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const Installation installation = Installation::detect(self);
    const QString exe = installation.command(self);
    // The package installs the icon under the application id.
    const QString icon = installation.installed() ? QStringLiteral(LUMETRA_APP_ID) : QString();
    if (!installSchemeHandlerEntry(QStringLiteral(LUMETRA_APP_ID), QStringLiteral("Lumetra"), exe, &error, icon)) {
        std::fprintf(stderr, "Cannot install the desktop entry: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Lumetra now opens lumetra: links (%s)\n", qPrintable(exe));
    return 0;
}

QString HostStart::missingGraphicalSession()
{
    // Without any display the platform would abort with its own words; say why in
    // ours. An explicitly chosen platform (offscreen in tests) is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)");
    return {};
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
    m_platform = std::make_unique<PlatformServices>();
    m_platform->autostart = std::make_unique<XdgAutostart>(
        QStringLiteral(LUMETRA_APP_ID), QStringLiteral("Lumetra"),
        Installation::ofThisProgram().command(QCoreApplication::applicationFilePath()));
    m_platform->notifications = new FreedesktopNotifications(QStringLiteral("Lumetra"), QStringLiteral(LUMETRA_APP_ID), this);
    connect(m_platform->notifications, &FreedesktopNotifications::activated, this, [this](const QString &token) {
        raiseMainWindow({token, {}});
    });
    m_platform->hotkeys = new X11GlobalHotkeys(this);
    // Whether the desktop portal gives global shortcuts is asked once set-up is done
    // (or at the first hotkey operation), never before the window's first frame.
    m_host = new LinuxHost(this, this);
}

HostProcess::~HostProcess() = default;

void HostProcess::findHotkeyRoute(std::function<void()> found)
{
    // The portal is preferred wherever it offers the shortcuts; one that is only
    // activatable is started for the question when nothing else gives global
    // hotkeys (a Wayland session).
    PortalGlobalShortcuts::ask(QDBusConnection::sessionBus(), !m_platform->hotkeys->available(), this,
                               [this, found = std::move(found)](bool offered) {
                                   if (offered)
                                       m_platform->portalShortcuts =
                                           new PortalGlobalShortcuts(QDBusConnection::sessionBus(), this);
                                   found();
                               });
}

XdgAutostart *HostProcess::autostart() const
{
    return m_platform->autostart.get();
}

FreedesktopNotifications *HostProcess::notifications() const
{
    return m_platform->notifications;
}

X11GlobalHotkeys *HostProcess::hotkeys() const
{
    return m_platform->hotkeys;
}

PortalGlobalShortcuts *HostProcess::portalShortcuts() const
{
    return m_platform->portalShortcuts;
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
