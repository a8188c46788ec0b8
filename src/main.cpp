#include "lumetra_config.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Answered before any window, display or single-instance guard exists.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Lumetra %s\n", LUMETRA_VERSION);
            return 0;
        }
    }
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Lumetra"));
    window.resize(960, 680);
    window.show();
    return app.exec();
}
