/*
 * Tests what closing the main window does, first in-process with a DesktopState, a QWindow and a
 * MainWindowGuard, then for a whole run of the program through a ProbeProcess. The in-process
 * cases vary the close-to-tray flag and whether a tray host is reported, and check the result of
 * close(), the visibility and the minimised state; showMainWindow must bring a hidden or minimised
 * window back to a normal state. The probe cases send text commands such as "close", "tray quit"
 * and "voice …", then check that the process exits normally with code 0, or that the tray voice
 * items report a toggle without showing the window.
 */
#include "DesktopState.h"
#include "MainWindowGuard.h"
#include "ProbeProcess.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using namespace lumetra;

// What closing the main window means, in-process and for a whole program run.
class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void closeRequest_data();
    void closeRequest();
    void showMainWindowRestores_data();
    void showMainWindowRestores();

    void closeWithoutATrayHostEndsTheProgram();
    void closeWithoutCloseToTrayEndsTheProgram();
    void quitEndsAtOnce();
    void voiceItemsLeaveTheWindowHidden();
};

void WindowTest::initTestCase()
{
    // Keeps a QWindow closed in one test function from making the application quit, so the later
    // test functions still run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void WindowTest::closeRequest_data()
{
    QTest::addColumn<bool>("closeToTray");
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimized");
    // Columns are the flag, whether a tray host exists, the expected result of close(), and the
    // visible and minimised states afterwards; only with both the flag on and a tray host is the
    // close refused.
    QTest::newRow("close to tray with a tray") << true << true << false << false << false;
    // Nothing would bring a hidden or minimised window back: the close quits.
    QTest::newRow("close to tray without a tray host closes") << true << false << true << false << false;
    QTest::newRow("flag off closes") << false << true << true << false << false;
    QTest::newRow("flag off closes without a tray host too") << false << false << true << false << false;
}

void WindowTest::closeRequest()
{
    QFETCH(bool, closeToTray);
    QFETCH(bool, trayHost);
    QFETCH(bool, closed);
    QFETCH(bool, visible);
    QFETCH(bool, minimized);
    DesktopState state(nullptr, nullptr);
    // DesktopState starts with close-to-tray on, and the row's own value is applied only after
    // that default has been checked.
    QVERIFY(state.closeToTray());   // before the front-end sends its preference
    state.setCloseToTray(closeToTray);
    QWindow window;
    window.resize(960, 680);
    // The guard asks for the tray host through this callable, so each row can give its answer
    // without a real tray.
    MainWindowGuard guard(&window, &state, [trayHost] { return trayHost; });
    MainWindowGuard::showMainWindow(&window);
    QVERIFY(window.isVisible());

    // close() returns false when the guard refused the close; in the tray row the window is then
    // hidden but not minimised.
    QCOMPARE(window.close(), closed);
    QCOMPARE(window.isVisible(), visible);
    QCOMPARE(bool(window.windowStates() & Qt::WindowMinimized), minimized);
    // Only a refused close leaves a window to bring back; showMainWindow must make it visible and
    // clear the minimised state.
    if (!closed) {
        MainWindowGuard::showMainWindow(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    }
}

void WindowTest::showMainWindowRestores_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("after");
    // Columns are the state set after show(), whether the window is then hidden, and the state
    // expected after showMainWindow; every row expects Qt::WindowNoState.
    QTest::newRow("hidden") << int(Qt::WindowNoState) << true << int(Qt::WindowNoState);
    QTest::newRow("minimised") << int(Qt::WindowMinimized) << false << int(Qt::WindowNoState);
    QTest::newRow("hidden while minimised") << int(Qt::WindowMinimized) << true << int(Qt::WindowNoState);
}

void WindowTest::showMainWindowRestores()
{
    QFETCH(int, before);
    QFETCH(bool, hidden);
    QFETCH(int, after);
    QWindow window;
    window.show();
    window.setWindowStates(Qt::WindowStates(before));
    if (hidden)
        window.hide();
    MainWindowGuard::showMainWindow(&window);
    QVERIFY(window.isVisible());
    QCOMPARE(int(window.windowStates()), after);
    MainWindowGuard::showMainWindow(nullptr);   // no window: nothing happens
}

// The probe runs on the offscreen platform, which has no tray host: with close-to-tray
// on, the close still ends the program.
void WindowTest::closeWithoutATrayHostEndsTheProgram()
{
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    probe.start({});
    QVERIFY(!probe.waitFor("ready").isNull());
    probe.send("close");
    QVERIFY(probe.process().waitForFinished(5000));
    QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process().exitCode(), 0);
}

void WindowTest::closeWithoutCloseToTrayEndsTheProgram()
{
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    probe.start({});
    QVERIFY(!probe.waitFor("ready").isNull());
    // ask waits for the "ok" reply, so the flag is off in the probe before the close command is
    // sent.
    QCOMPARE(probe.ask("close-to-tray 0", "ok"), QStringLiteral("ok"));
    probe.send("close");
    QVERIFY(probe.process().waitForFinished(5000));
    QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process().exitCode(), 0);
}

void WindowTest::quitEndsAtOnce()
{
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    probe.start({});
    QVERIFY(!probe.waitFor("ready").isNull());
    // The probe stays in a call, yet the tray quit item must still end the process within 5 s.
    QCOMPARE(probe.ask("voice 1 1 0", "voice"), QStringLiteral("voice ok"));   // in a call
    probe.send("tray quit");
    QVERIFY(probe.process().waitForFinished(5000));
    QCOMPARE(probe.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.process().exitCode(), 0);
}

void WindowTest::voiceItemsLeaveTheWindowHidden()
{
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    // Started with --background the window stays hidden, and the voice items must leave it that
    // way.
    probe.start({QStringLiteral("--background")});
    QVERIFY(!probe.waitFor("ready").isNull());
    QCOMPARE(probe.ask("voice 1 0 0", "voice"), QStringLiteral("voice ok"));
    probe.send("tray microphone");
    // waitFor returns the whole reply line that starts with the given word, so the toggled item
    // can be compared too.
    QCOMPARE(probe.waitFor("voice-toggle"), QStringLiteral("voice-toggle microphone"));
    probe.send("tray audio");
    QCOMPARE(probe.waitFor("voice-toggle"), QStringLiteral("voice-toggle audio"));
    QCOMPARE(probe.ask("state", "state"), QStringLiteral("state visible=0 minimized=0"));
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
