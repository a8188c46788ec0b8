#include "XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdio>

// The real program on a private Xvfb: started at login it shows no window; starting
// it again brings the running copy's window up.
class BackgroundStartTest : public QObject
{
    Q_OBJECT
private slots:
    void backgroundThenSecondStart_data();
    void backgroundThenSecondStart();

private:
    static QStringList visibleLumetraWindows();
    static bool instanceListening(const QString &name);
};

QStringList BackgroundStartTest::visibleLumetraWindows()
{
    QProcess p;
    p.start("xdotool", {"search", "--onlyvisible", "--name", "^Lumetra$"});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

bool BackgroundStartTest::instanceListening(const QString &name)
{
    // Abstract-namespace sockets show up as "@name" in the kernel's table.
    QFile table("/proc/net/unix");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    return table.readAll().contains(" @" + name.toUtf8() + "\n");
}

// The second start comes after the first copy has set up its window, or at once, while
// the first copy is still building it (the window must come up all the same).
void BackgroundStartTest::backgroundThenSecondStart_data()
{
    QTest::addColumn<bool>("afterSetUp");
    QTest::newRow("after set-up") << true;
    QTest::newRow("during set-up") << false;
}

void BackgroundStartTest::backgroundThenSecondStart()
{
    QFETCH(bool, afterSetUp);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString instance = "lumetra-e2e-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMETRA_INSTANCE", instance);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(LUMETRA_PATH), {"--background"});
    QVERIFY(first.waitForStarted(5000));
    QDeadlineTimer started(10000);
    while (!instanceListening(instance) && !started.hasExpired())
        QTest::qWait(50);
    QVERIFY(instanceListening(instance));
    if (afterSetUp) {
        QTest::qWait(500);   // set-up has run by now; a window would have been mapped
        QVERIFY2(visibleLumetraWindows().isEmpty(), "--background shows no window");
    }

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(LUMETRA_PATH), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // A search can miss while the window is being set up: take the first full answer.
    QDeadlineTimer deadline(10000);
    QStringList windows = visibleLumetraWindows();
    while (windows.size() != 1 && !deadline.hasExpired()) {
        QTest::qWait(100);
        windows = visibleLumetraWindows();
    }
    QVERIFY2(windows.size() == 1, first.readAllStandardError().constData());

    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", windows.first()});
    QVERIFY(geometry.waitForFinished(5000));
    QVERIFY2(geometry.readAllStandardOutput().contains("Geometry: 960x680"), "the main window's size");
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(5000));
}

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    BackgroundStartTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_background.moc"
