// The start of the client, step by step: the one place that lists the steps.
//
//  1. The command line (StartOptions, one parser), answered for --version before any
//     window, display or single-instance guard exists.
//  2. The service address: --service-url or the built-in one, by the URL rule.
//  3. The audio code's process-wide set-up, before any other thread exists.
//  4. The single-instance guard: a later start hands its arguments to the running
//     copy and ends; --install-desktop-entry installs the link handler and ends.
//  5. The platform (Wayland without a seat), then the application object.
//  6. The stored session, read on a thread of its own while the rest is set up.
//  7. The program: its name and language, then its services in the order
//     ProgramServices declares them: the clock, preferences and the desktop host, the
//     settings, the frame with its session restore and voice, the workspace's services.
//  8. The main window (with its tooltip layer), shown through the host when there is
//     one; then invite links.
#include "BuildInfo.h"
#include "HostProcess.h"
#include "Program.h"
#include "StartOptions.h"
#include "StartTrace.h"
#include "audio_runtime.h"
#include "client/error.h"
#include "client/keychainsecretstore.h"
#include "client/serviceurl.h"
#include "lumetra_config.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    lumetra::traceStartStep("main");
    // 1.
    const lumetra::StartOptions options = lumetra::StartOptions::parse(argc, argv);
    if (options.version) {
        std::printf("Lumetra %s\n", lumetra::BuildInfo::version());
        return 0;
    }
    // 2.
    const auto serviceUrl = lumetra::acceptBaseUrl(options.serviceUrlOr(QStringLiteral(LUMETRA_SERVICE_URL)));
    if (!serviceUrl) {
        std::fprintf(stderr, "%s\n", lumetra::errors::httpsRequired().toUtf8().constData());
        return 1;
    }
    // 3.
    lumetra::initAudioRuntime();
    // 4.
    lumetra::HostStart start = lumetra::HostStart::begin(options);
    if (start.finished())
        return start.exitCode();
    lumetra::traceStartStep("instance-guard");
    // 5. On a Wayland compositor without a seat, keep Qt 6.4 off its crashing text input.
    lumetra::prepareDisplayPlatform();
    QApplication app(argc, argv); // widgets: the tray icon's menu
    lumetra::traceStartStep("application");

    // 6. The secret store needs the application object (its jobs wait on events), so
    // both come after it and end before it: the job thread ends after the store,
    // letting a write in flight land while the application still exists. The frame's
    // restore takes the answer.
    lumetra::KeychainJobThread secretJobs;
    lumetra::KeychainSecretStore secrets(QStringLiteral(LUMETRA_APP_ID), secretJobs);
    secrets.readAhead();
    // 7.
    lumetra::Program program(*serviceUrl, start, secrets);
    lumetra::traceStartStep("services");
    // 8.
    if (!program.start())
        return 1;
    lumetra::traceStartStep("window-shown");
    return app.exec();
}
