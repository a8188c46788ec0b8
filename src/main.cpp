#include "Host.h"
#include "HostProcess.h"
#include "client/error.h"
#include "client/serviceurl.h"
#include "lumetra_config.h"

#include <QApplication>
#include <QQuickWindow>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    // Answered before any window, display or single-instance guard exists.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Lumetra %s\n", LUMETRA_VERSION);
            return 0;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const auto serviceUrl = lumetra::acceptBaseUrl(
        lumetra::serviceUrlFromArguments(arguments, QStringLiteral(LUMETRA_SERVICE_URL)));
    if (!serviceUrl) {
        std::fprintf(stderr, "%s\n", lumetra::errors::httpsRequired().toUtf8().constData());
        return 1;
    }

    // Single instance: a later copy hands its arguments to the running one and ends.
    lumetra::HostStart start = lumetra::HostStart::begin(argc, argv);
    if (start.finished())
        return start.exitCode();

    QApplication app(argc, argv);   // widgets: the tray icon's menu
    lumetra::NullHost nullHost;
    std::unique_ptr<lumetra::HostProcess> hostProcess;
    lumetra::Host *host = &nullHost;
    if (!start.options().noHost) {
        hostProcess = std::make_unique<lumetra::HostProcess>(std::move(start));
        host = hostProcess->host();
    }
    Q_UNUSED(host);   // handed to the front-end

    QQuickWindow window;   // created hidden
    window.setTitle(QStringLiteral("Lumetra"));
    window.resize(960, 680);
    if (hostProcess) {
        QString error;
        if (!hostProcess->setUp(&window, &error)) {
            lumetra::reportStartFailure(error);
            return 1;
        }
    } else {
        window.show();
    }
    return app.exec();
}
