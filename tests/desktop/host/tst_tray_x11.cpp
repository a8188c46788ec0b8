#include "ProbeProcess.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <cstdio>

// The tray icon on a real X11 tray host (trayer on a private Xvfb), clicked with
// xdotool like a user would.
class TrayX11Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void clicksAndCloseToTray();

private:
    // Asks the probe for its window state until it is the wanted one or 5 s passed.
    static QString settledState(ProbeProcess &probe, const QString &wanted);
    static QString xdotool(const QStringList &arguments);
    // The probe's visible top-level windows with their geometry.
    static QList<std::pair<QString, QRect>> visibleWindows();

    QProcess m_trayer;
};

QString TrayX11Test::settledState(ProbeProcess &probe, const QString &wanted)
{
    QDeadlineTimer deadline(5000);
    QString state = probe.ask("state", "state");
    while (state != wanted && !deadline.hasExpired()) {
        QTest::qWait(50);
        state = probe.ask("state", "state");
    }
    return state;
}

QString TrayX11Test::xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QList<std::pair<QString, QRect>> TrayX11Test::visibleWindows()
{
    QList<std::pair<QString, QRect>> out;
    const QStringList ids = xdotool({"search", "--onlyvisible", "--classname", "host_probe"})
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        // "X=…\nY=…\nWIDTH=…\nHEIGHT=…" with --shell
        const QStringList lines = xdotool({"getwindowgeometry", "--shell", id}).split('\n');
        QHash<QString, int> v;
        for (const QString &l : lines) {
            const qsizetype eq = l.indexOf('=');
            if (eq > 0)
                v.insert(l.left(eq), l.mid(eq + 1).toInt());
        }
        out.append({id, QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"))});
    }
    return out;
}

void TrayX11Test::initTestCase()
{
    m_trayer.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                              "200", "--heighttype", "pixel", "--height", "24"});
    QVERIFY(m_trayer.waitForStarted(5000));
}

void TrayX11Test::cleanupTestCase()
{
    m_trayer.kill();
    m_trayer.waitForFinished(3000);
}

void TrayX11Test::clicksAndCloseToTray()
{
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    probe.setEnvironment("QT_QPA_PLATFORM", "xcb");
    probe.setEnvironment("DBUS_SESSION_BUS_ADDRESS", QString());   // the X11 tray, not a D-Bus one
    probe.start({"--background"});
    QVERIFY(!probe.waitFor("ready").isNull());

    // Started at login: only the tray icon is on screen.
    QString icon;
    // Once embedded, the icon sits in the tray host's strip at the top right.
    auto embedded = [] {
        const auto w = visibleWindows();
        return w.size() == 1 && w.first().second.width() < 64 && w.first().second.x() >= 600
            && w.first().second.y() < 24;
    };
    QTRY_VERIFY_WITH_TIMEOUT(embedded(), 5000);
    QTest::qWait(300);
    icon = visibleWindows().first().first;
    QCOMPARE(probe.ask("state", "state"), QStringLiteral("state visible=0 minimized=0"));

    // A left click shows the window and opens no menu.
    xdotool({"mousemove", "--window", icon, "5", "5", "click", "1"});
    QCOMPARE(settledState(probe, "state visible=1 minimized=0"), QStringLiteral("state visible=1 minimized=0"));
    QTest::qWait(200);
    const auto shown = visibleWindows();
    QCOMPARE(shown.size(), 2);
    QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const auto &w) { return w.second.size() == QSize(960, 680); }));

    // With a tray host, close-to-tray hides the window; the program keeps running
    // and the icon brings the window back.
    probe.send("close");
    QCOMPARE(settledState(probe, "state visible=0 minimized=0"), QStringLiteral("state visible=0 minimized=0"));
    QCOMPARE(visibleWindows().size(), 1);
    QCOMPARE(probe.process().state(), QProcess::Running);
    QTest::qWait(600);   // past the double-click interval: a double click shows nothing
    xdotool({"mousemove", "--window", icon, "5", "5", "click", "1"});
    QCOMPARE(settledState(probe, "state visible=1 minimized=0"), QStringLiteral("state visible=1 minimized=0"));

    // A right click opens the menu and leaves a hidden window hidden.
    probe.send("close");
    QCOMPARE(settledState(probe, "state visible=0 minimized=0"), QStringLiteral("state visible=0 minimized=0"));
    xdotool({"mousemove", "--window", icon, "5", "5", "click", "3"});
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows().size() == 2, 5000);
    QTest::qWait(200);
    QCOMPARE(probe.ask("state", "state"), QStringLiteral("state visible=0 minimized=0"));
    xdotool({"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindows().size() == 1, 5000);

    // The tray host goes away while the program runs: nothing could bring a hidden
    // window back, so the close button now ends the program.
    m_trayer.kill();
    m_trayer.waitForFinished(3000);
    probe.send("tray open");
    QCOMPARE(settledState(probe, "state visible=1 minimized=0"), QStringLiteral("state visible=1 minimized=0"));
    probe.send("close");
    QVERIFY(probe.process().waitForFinished(5000));
    QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process().exitCode(), 0);
}

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TrayX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_x11.moc"
