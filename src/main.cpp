#include "client/error.h"
#include "client/serviceurl.h"
#include "lumetra_config.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QStringList>
#include <cstdio>
#include <cstring>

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

    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Lumetra"));
    window.resize(960, 680);
    window.show();
    return app.exec();
}
