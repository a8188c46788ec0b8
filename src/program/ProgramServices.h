#pragma once
// The services of every subsystem, built in the order the program starts them (the
// steps are listed in main.cpp).
// Members are made in the order they are declared and destroyed in reverse, so the
// order of declaration here is the start-up order: sessions and voice go before the
// client and host they use, and the preferences' store and the clock go last.

#include "AppFrame.h"
#include "ChannelViewFactory.h"
#include "Communities.h"
#include "DesktopSettings.h"
#include "MemoryTrim.h"
#include "FrameVoice.h"
#include "Host.h"
#include "KeyValueStore.h"
#include "Preferences.h"
#include "Services.h"
#include "VoiceStack.h"
#include "WindowState.h"
#include "client/serviceclient.h"

#include <QString>

#include <memory>

namespace lumetra {

class HostStart;
class HostProcess;
class RegistrationCodes;
class SecretStore;

// Preferences, and whether the desktop host runs the front-end; then the
// settings: close-to-tray goes to the host, and the update checks run whether or
// not the dialog is ever opened (started as soon as they are made).
struct DesktopParts
{
    DesktopParts(const QString &serviceUrl, HostStart &start);
    ~DesktopParts();
    DesktopParts(const DesktopParts &) = delete;
    DesktopParts &operator=(const DesktopParts &) = delete;

    FileKeyValueStore store;
    Preferences preferences;
    NullHost nullHost;
    // Null with --no-host; the start is then left with the caller.
    std::unique_ptr<HostProcess> hostProcess;
    Host &host; // the host process's, or nullHost
    DesktopSettings settings;
};

// The frame, whose session restore starts (as soon as this is made) before it is
// shown. Voice: nothing of the engine or the audio devices loads before the first join.
struct FrameParts
{
    FrameParts(const QString &serviceUrl, SecretStore &secrets, DesktopParts &desktop, Clock &clock);
    FrameParts(const FrameParts &) = delete;
    FrameParts &operator=(const FrameParts &) = delete;

    ServiceClient client;
    AppFrame appFrame;
    VoiceStack voice;
    FrameVoice frameVoice;
};

class ProgramServices
{
public:
    ProgramServices(const QString &serviceUrl, HostStart &start, SecretStore &secrets);
    ~ProgramServices();
    ProgramServices(const ProgramServices &) = delete;
    ProgramServices &operator=(const ProgramServices &) = delete;

    // The program's one clock: every timer of the views and of voice runs on it.
    QtClock clock;
    DesktopParts desktop;
    FrameParts frame;

    // What the signed-in workspace needs: the confirmation box, the clipboard,
    // and the channel views, which follow the main window once it exists
    // (ProgramWindow hands it to channelWindow).
    DialogConfirmation confirmation;
    SystemClipboard clipboard;
    chat::QWindowState channelWindow;
    MemoryTrim channelTrim; // after the channel views' loads
    chat::ChannelViewFactory channelViews;
    CommunitiesServices workspaceServices;

    // The registration codes, while the signed-in user is an administrator (made by
    // the window once it exists, see ProgramWindow::followAdmin; outlives the window).
    std::unique_ptr<RegistrationCodes> codes;
};

} // namespace lumetra
