// The Windows part of the desktop host's process: the start (single instance over a
// named pipe keyed by the user's SID) and the Windows host. Start at login,
// notifications and global keys are not offered here yet (WindowsHost says so).
#include "HostProcess.h"

#include "DesktopState.h"
#include "SingleInstanceWindows.h"
#include "Updater.h"
#include "WindowsHost.h"

#include <QDir>

namespace lumetra {

struct HostProcess::PlatformServices
{
};

HostStart::HostStart() = default;
HostStart::HostStart(HostStart &&) noexcept = default;
HostStart &HostStart::operator=(HostStart &&) noexcept = default;
HostStart::~HostStart() = default;

void prepareDisplayPlatform()
{
}

HostStart HostStart::begin(const StartOptions &options, const QString &key)
{
    HostStart s;
    s.m_options = options;
    const QStringList &arguments = options.arguments;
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
    }
    m_links = new LinkService(m_options.link, this);
    m_host = new WindowsHost(this, this);
}

HostProcess::~HostProcess() = default;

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
