/*
 * Builds the services in dependency order: the desktop parts (preferences store, optional host
 * process, settings), then the frame parts (client, frame, voice), then the workspace pieces that
 * sit on both. Each part starts its own work only at the end of its constructor, once every member
 * it uses exists. The last step links the settings dialog and the hotkey recording between the
 * frame and the settings.
 */
#include "ProgramServices.h"

#include "HostProcess.h"
#include "RegistrationCodes.h"
#include "StartTrace.h"
#include "client/secretstore.h"

#include <QStandardPaths>

namespace lumetra {

namespace {

std::unique_ptr<HostProcess> makeHostProcess(const QString &serviceUrl, HostStart &start)
{
    // With --no-host no process is made and start is never moved from, so it stays usable by the
    // caller.
    if (start.options().noHost)
        return nullptr;
    auto hostProcess = std::make_unique<HostProcess>(std::move(start));
    hostProcess->enableUpdates(serviceUrl);
    traceStartStep("host-process");
    return hostProcess;
}

} // namespace

// Members initialise in declaration order, so nullHost already exists when host binds to it, and
// store exists before preferences takes its address.
DesktopParts::DesktopParts(const QString &serviceUrl, HostStart &start)
    : store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
    , preferences(&store)
    , hostProcess(makeHostProcess(serviceUrl, start))
    , host(hostProcess ? *hostProcess->host() : static_cast<Host &>(nullHost))
    , settings(host, preferences)
{
    settings.start();
    traceStartStep("desktop");
}

DesktopParts::~DesktopParts() = default;

// The frameVoice factory captures this and calls voice.makeSession() only when it is invoked;
// voice is declared before frameVoice, so it is already built by then.
FrameParts::FrameParts(const QString &serviceUrl, SecretStore &secrets, DesktopParts &desktop, Clock &clock)
    : client(serviceUrl, secrets)
    , appFrame(client, desktop.host)
    , voice(client, desktop.preferences, desktop.host, desktop.store, clock)
    , frameVoice(appFrame, [this] { return voice.makeSession(); })
{
    appFrame.start();
    traceStartStep("frame");
}

ProgramServices::ProgramServices(const QString &serviceUrl, HostStart &start, SecretStore &secrets)
    : desktop(serviceUrl, start)
    , frame(serviceUrl, secrets, desktop, clock)
    , channelTrim(clock)
    , channelViews(frame.client, channelWindow, confirmation, clock, &channelTrim)
    , workspaceServices(frame.client, desktop.host, desktop.preferences, clock, confirmation, clipboard, channelViews)
{
    // The settings dialog's state, and the hotkey recording that the voice
    // hotkeys follow through the frame's hotkeyRecording.
    QObject::connect(&frame.appFrame, &AppFrame::settingsOpenChanged, &desktop.settings,
                     [this] { desktop.settings.setDialogOpen(frame.appFrame.settingsOpen()); });
    // The receiver is the context object in both connections, so each link ends when that object
    // is destroyed.
    QObject::connect(&desktop.settings, &DesktopSettings::recordingChanged, &frame.appFrame,
                     [this] { frame.appFrame.setHotkeyRecording(desktop.settings.hotkeyRecording()); });
}

ProgramServices::~ProgramServices() = default;

} // namespace lumetra
