#include "BuildInfo.h"
#include "HostProcess.h"
#include "Program.h"
#include "StartTrace.h"
#include "WaylandPlatform.h"
#include "audio_runtime.h"
#include "client/error.h"
#include "client/keychainsecretstore.h"
#include "client/serviceurl.h"
#include "lumetra_config.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    lumetra::traceStartStep("main");
    // Answered before any window, display or single-instance guard exists.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Lumetra %s\n", lumetra::BuildInfo::version());
            return 0;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // 1. The service address.
    const auto serviceUrl = lumetra::acceptBaseUrl(
        lumetra::serviceUrlFromArguments(arguments, QStringLiteral(LUMETRA_SERVICE_URL)));
    if (!serviceUrl) {
        std::fprintf(stderr, "%s\n", lumetra::errors::httpsRequired().toUtf8().constData());
        return 1;
    }

    // Process-wide set-up of the audio code, before any other thread exists.
    lumetra::initAudioRuntime();

    // Single instance: a later copy hands its arguments to the running one and ends.
    lumetra::HostStart start = lumetra::HostStart::begin(argc, argv);
    if (start.finished())
        return start.exitCode();
    lumetra::traceStartStep("instance-guard");

    // On a Wayland compositor without a seat, keep Qt 6.4 off its crashing text input.
    lumetra::WaylandPlatform::prepare();
    QApplication app(argc, argv); // widgets: the tray icon's menu
    lumetra::traceStartStep("application");

    // The stored session is read on a thread of its own from here on, while the
    // program and its window are set up; the frame's restore takes the answer.
    // The secret store needs the application object (its jobs wait on events), so
    // both come after it and end before it: the job thread ends after the store,
    // letting a write in flight land while the application still exists.
    lumetra::KeychainJobThread secretJobs;
    lumetra::KeychainSecretStore secrets(QStringLiteral(LUMETRA_APP_ID), secretJobs);
    secrets.readAhead();
    // 2-6. Preferences and the host, the settings, the frame with its restore and
    // voice, the workspace's services, then the main window, shown.
    lumetra::Program program(*serviceUrl, start, secrets);
    lumetra::traceStartStep("services");
    if (!program.start())
        return 1;
    lumetra::traceStartStep("window-shown");
    return app.exec();
}
