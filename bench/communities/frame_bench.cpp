// Time from selecting a large community (500 channels in 50 categories, 1,000 members)
// on the rail to the first frame that shows its lists, in an offscreen window, against a
// scriptable service on 127.0.0.1. Prints the median and the worst of several switches.

#include "WorkspaceFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_CommunitiesPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_ChatPlugin)

using namespace lumetra;
using namespace lumetra::test;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Workspace w;
    QJsonArray channels, members;
    // 50 categories with 9 channels each give 500 entries in all. Every third channel in a
    // category (i % 3 == 2) is voice.
    for (int k = 0; k < 50; ++k) {
        const QString cat = QStringLiteral("cat-%1").arg(k);
        channels.append(channel(cat, QStringLiteral("Категория %1").arg(k), "category", {}, k));
        for (int i = 0; i < 9; ++i)
            channels.append(channel(QStringLiteral("ch-%1-%2").arg(k).arg(i), QStringLiteral("канал-%1").arg(i),
                                    i % 3 == 2 ? "voice" : "text", cat, i, i == 4));
    }
    // Member 0 is the owner, members 1–29 are moderators, and the rest are plain members.
    for (int i = 0; i < 1000; ++i)
        members.append(member(QStringLiteral("u-%1").arg(i), QStringLiteral("Участник %1").arg(i),
                              i == 0 ? "owner" : i < 30 ? "moderator" : "member"));
    // Two communities, so each round can switch away to the small one and back to the big one.
    w.serveCommunities({community("small", "Малое", "owner"), community("big", "Большое", "owner")});
    w.serveCommunity("small", {channel("s", "s", "text")}, {member("me", "Me", "owner")});
    w.serveCommunity("big", channels, members);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("svc"), QVariant::fromValue(&w.services)}});
    // The view alias exposes the Communities item, so C++ can reach its controller below.
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic
import Lumetra.Communities
ApplicationWindow {
    required property CommunitiesServices svc
    property alias view: workspace
    width: 1280; height: 800; visible: true
    Communities { id: workspace; anchors.fill: parent; services: svc; userId: "me" }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    auto *view = window->property("view").value<QObject *>();
    auto *c = view->property("controller").value<Communities *>();
    // Waits up to 10 s for the first community to load and go idle; otherwise the process exits
    // with 1.
    if (!QTest::qWaitFor([&] { return c->hasCommunity() && !c->busy(); }, 10000))
        return 1;

    QList<double> times;
    for (int round = 0; round < 7; ++round) {
        bool framed = false;
        QElapsedTimer clock;
        // A swapped frame counts only once the big community is selected, idle, and holding all
        // 500 channels, so earlier frames during loading are ignored.
        auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (c->selectedCommunityId() == "big" && !c->busy() && c->channelCount() == channels.size())
                framed = true;
        });
        clock.start();
        c->clickCommunity("big");
        if (!QTest::qWaitFor([&] { return framed; }, 10000))
            return 1;
        // nsecsElapsed is converted to milliseconds.
        times << clock.nsecsElapsed() / 1e6;
        QObject::disconnect(connection);
        // Switching back to the small community and waiting for idle, then 50 ms more, lets every
        // round start from the same state.
        c->clickCommunity("small");
        QTest::qWaitFor([&] { return !c->busy(); }, 10000);
        QTest::qWait(50);
    }
    // Once sorted, index size/2 is the median: for seven rounds, index 3 is the fourth time.
    std::sort(times.begin(), times.end());
    std::printf("select large community to first frame (500 channels, 1000 members, scripted service on loopback): "
                "median %.1f ms, worst %.1f ms over %d switches\n",
                times.at(times.size() / 2), times.last(), int(times.size()));
    return 0;
}
