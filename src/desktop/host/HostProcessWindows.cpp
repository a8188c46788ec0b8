// The Windows part of the desktop host's process: the start (single instance over a
// named pipe keyed by the user's SID), the lumetra: URL protocol, start at login through
// the Run key, global keys through a low-level keyboard hook, and the Windows host
// (notifications are the tray's balloons).
#include "HostProcess.h"

#include "DesktopState.h"
#include "SingleInstanceWindows.h"
#include "Updater.h"
#include "WindowsAutostart.h"
#include "WindowsGlobalHotkeys.h"
#include "WindowsHost.h"
#include "WindowsUrlProtocol.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include <windows.h>

namespace lumetra {

struct HostProcess::PlatformServices
{
    std::unique_ptr<WindowsAutostart> autostart;
    std::unique_ptr<WindowsGlobalHotkeys> hotkeys;
};

namespace {

// This executable's path, before the application object exists.
QString thisExecutable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size())
            return QString::fromWCharArray(path.data(), int(length));
        path.resize(path.size() * 2);
    }
}

} // namespace

void prepareDisplayPlatform()
{
}

int HostStart::installLinkHandler()
{
    const QString exe = QDir::toNativeSeparators(thisExecutable());
    QString error;
    if (!WindowsUrlProtocol(exe).registerHandler(&error)) {
        std::fprintf(stderr, "Cannot register the lumetra: protocol: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Lumetra now opens lumetra: links (%s)\n", qPrintable(exe));
    return 0;
}

QString HostStart::missingGraphicalSession()
{
    return {}; // a Windows desktop always has one
}

HostProcess::HostProcess(HostStart start, QObject *parent)
    : QObject(parent)
    , m_options(start.m_options)
    , m_platform(std::make_unique<PlatformServices>())
{
    if (start.m_guard) {
        auto *server = new InstanceServer(std::move(start.m_guard), this);
        if (!server->isListening())
            qWarning("Lumetra: later starts cannot reach this copy: %s", qPrintable(server->error()));
        connect(server, &InstanceServer::argumentsReceived, this, &HostProcess::handleSecondInstance);
        m_instanceServer = server;
        // The first copy of a program that runs for the user claims lumetra: links when
        // nothing opens them yet or they open another copy (moved, or an older folder).
        QString error;
        if (!WindowsUrlProtocol(QCoreApplication::applicationFilePath()).ensureRegistered(&error))
            qWarning("Lumetra: %s", qPrintable(error));
    }
    m_links = new LinkService(m_options.link, this);
    m_platform->autostart = std::make_unique<WindowsAutostart>(QCoreApplication::applicationFilePath());
    m_platform->hotkeys = std::make_unique<WindowsGlobalHotkeys>();
    m_host = new WindowsHost(this, this);
}

HostProcess::~HostProcess() = default;

WindowsAutostart *HostProcess::windowsAutostart() const
{
    return m_platform->autostart.get();
}

WindowsGlobalHotkeys *HostProcess::windowsHotkeys() const
{
    return m_platform->hotkeys.get();
}

void HostProcess::findHotkeyRoute(std::function<void()> found)
{
    // No desktop portal here: the host's own keyboard hook is the only route.
    found();
}

void HostProcess::raiseMainWindow(const StartActivation &)
{
    if (!m_window) {
        m_showAtSetUp = true;
        return;
    }
    showMainWindow();
}

} // namespace lumetra
