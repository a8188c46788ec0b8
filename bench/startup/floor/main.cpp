// The floor for start-up figures: the smallest Qt Quick window this Qt builds.
// Prints the wall-clock time of its first frame, as the program does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    width: 960; height: 680; visible: true; title: "floor"
    color: "#1B1E25"
    Text { anchors.centerIn: parent; text: "Lumetra"; color: "white"; font.pixelSize: 20 }
}
)");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
        static bool done = false;
        if (done)
            return;
        done = true;
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::fprintf(stderr, "first-frame %lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    }, Qt::DirectConnection);
    return app.exec();
}
