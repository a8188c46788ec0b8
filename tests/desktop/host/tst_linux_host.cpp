/*
 * Drives the Linux desktop host in-process on the offscreen platform. makeHost builds a
 * HostProcess from parsed start options and a fresh instance name, and each test calls Host
 * operations whose replies arrive later through callbacks. Answer<T> captures one reply, so a test
 * can first check that nothing arrived synchronously and then wait with QTRY_VERIFY. init points
 * the XDG config and data folders at a fresh temporary home before each test, and main removes the
 * session bus address before the application starts. setUp binds the host to the shared test
 * window, and some operations are tried both before and after it.
 */
#include "BuildInfo.h"
#include "HostProcess.h"
#include "LinuxHost.h"
#include "DesktopState.h"
#include "Tray.h"
#include "Updater.h"
#include "releasekit.h"
#include "servicekit.h"
#include "XdgEntries.h"
#include "lumetra_config.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <QWindow>

using namespace lumetra;

namespace {

// result stays empty until the reply runs, so an empty result means the reply has not come yet.
// The reply captures this, so the Answer must outlive the operation's reply.
template <typename T>
struct Answer {
    std::optional<HostResult<T>> result;
    HostReply<T> reply()
    {
        return [this](const HostResult<T> &r) { result = r; };
    }
};

// Opens nothing: records the addresses the host asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every address received, in the order the host asked for them.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The Host operations of the Linux desktop host, in-process on the offscreen platform.
class LinuxHostTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void repliesArriveLater();
    void closeToTraySentBeforeSetUpIsKept();
    void trayVoiceStateThroughTheHost();
    void trayVoiceItemsBecomeVoiceToggles();
    void linksAtStartAndFromLaterStarts();
    void autostartThroughTheHost();
    void projectPageIsTheOnlyAddress();
    void notificationPermissionWithoutABus();
    void withoutUpdaterAndWithoutX11TheOperationsFail();
    void updateOperationsGoToTheUpdater();

private:
    std::unique_ptr<HostProcess> makeHost(const QStringList &arguments);
    // One window is shared by all tests; cleanup hides it, so each visibility check starts from a
    // hidden window.
    QWindow m_window;
    std::unique_ptr<QTemporaryDir> m_home;
};

void LinuxHostTest::init()
{
    // Each test gets a new temporary home, and replacing the old QTemporaryDir removes its folder,
    // so autostart files never carry over between tests.
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_home->filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", m_home->filePath("data").toUtf8());
}

void LinuxHostTest::cleanup()
{
    m_window.hide();
}

std::unique_ptr<HostProcess> LinuxHostTest::makeHost(const QStringList &arguments)
{
    // A unique instance name per host keeps hosts from different tests or runs out of each other's
    // single-instance guard.
    HostStart start = HostStart::begin(StartOptions::parse(arguments), "lumetra-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // If the start is already over there is nothing to build, and the tests that verify the
    // pointer fail.
    if (start.finished())
        return nullptr;
    return std::make_unique<HostProcess>(std::move(start));
}

void LinuxHostTest::repliesArriveLater()
{
    auto process = makeHost({});
    QVERIFY(process);
    Host *host = process->host();
    QVERIFY(host->present());
    Answer<QString> version;
    Answer<bool> updater;
    host->version(version.reply());
    host->updaterAvailable(updater.reply());
    // Checked right after the calls: replies never arrive synchronously.
    QVERIFY(!version.result && !updater.result);
    QTRY_VERIFY(version.result && updater.result);
    QCOMPARE(version.result->value(), QString::fromLatin1(lumetra::BuildInfo::version()));
    QVERIFY(updater.result->ok());
    // With no updater set, the host reports a successful false rather than an error.
    QCOMPARE(updater.result->value(), false);
}

void LinuxHostTest::closeToTraySentBeforeSetUpIsKept()
{
    auto process = makeHost({});
    QVERIFY(process);
    Answer<std::monostate> answer;
    // Sent before setUp; the checks after setUp show the value was kept and applied.
    process->host()->setCloseToTray(false, answer.reply());
    QString error;
    QVERIFY2(process->setUp(&m_window, &error), qPrintable(error));
    QVERIFY(m_window.isVisible());
    QVERIFY(!process->desktopState()->closeToTray());
    QTRY_VERIFY(answer.result && answer.result->ok());
    // Otherwise closing the last window would quit the application in the middle of the test.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // close() returns true only when the window actually closed, which shows the close-to-tray
    // setting of false held.
    QVERIFY2(m_window.close(), "with close-to-tray off the window closes");
}

void LinuxHostTest::trayVoiceStateThroughTheHost()
{
    auto process = makeHost({QStringLiteral("--background")});
    QVERIFY(process);
    Answer<std::monostate> early;
    // Unlike setCloseToTray, the tray voice state is refused with an error before setUp instead of
    // being kept.
    process->host()->setTrayVoiceState(true, true, false, early.reply());
    QTRY_VERIFY(early.result);
    QVERIFY(!early.result->ok());
    QVERIFY(!early.result->error().isEmpty());

    QString error;
    QVERIFY(process->setUp(&m_window, &error));
    QVERIFY2(!m_window.isVisible(), "--background shows no window");
    Answer<std::monostate> answer;
    process->host()->setTrayVoiceState(true, false, true, answer.reply());
    QTRY_VERIFY(answer.result);
    QVERIFY(answer.result->ok());
    QCOMPARE(process->desktopState()->microphoneItem()->text(), QStringLiteral("Включить микрофон"));
    QVERIFY(process->desktopState()->microphoneItem()->isEnabled());
    QCOMPARE(process->desktopState()->soundItem()->text(), QStringLiteral("Включить входящий звук"));
    // The same QAction object, so the tray shows exactly what DesktopState holds.
    QCOMPARE(process->desktopState()->microphoneItem(), process->tray()->microphoneItem());
}

void LinuxHostTest::trayVoiceItemsBecomeVoiceToggles()
{
    auto process = makeHost({QStringLiteral("--background")});
    QVERIFY(process);
    QString error;
    QVERIFY(process->setUp(&m_window, &error));
    QSignalSpy toggles(process->host(), &Host::voiceToggle);
    process->tray()->choose(QStringLiteral("microphone"));
    process->tray()->choose(QStringLiteral("audio"));
    process->tray()->choose(QStringLiteral("open"));
    // Only the microphone and audio items emit voiceToggle; open shows the window instead.
    QCOMPARE(toggles.size(), 2);
    QCOMPARE(toggles.at(0).at(0).value<VoiceToggle>(), VoiceToggle::Microphone);
    QCOMPARE(toggles.at(1).at(0).value<VoiceToggle>(), VoiceToggle::Audio);
    QVERIFY(m_window.isVisible());   // "open" showed it
}

void LinuxHostTest::linksAtStartAndFromLaterStarts()
{
    auto plain = makeHost({});
    Answer<QStringList> none;
    plain->host()->currentLinks(none.reply());
    QTRY_VERIFY(none.result);
    QVERIFY(none.result->ok());
    // A start without a link reports an empty list, not an error.
    QVERIFY(none.result->value().isEmpty());

    auto linked = makeHost({QStringLiteral("lumetra://invite/a")});
    QSignalSpy newLinks(linked->host(), &Host::newLinks);
    Answer<QStringList> start;
    linked->host()->currentLinks(start.reply());
    QTRY_VERIFY(start.result);
    QCOMPARE(start.result->value(), QStringList {"lumetra://invite/a"});

    // Forwarded arguments with a link emit newLinks once and replace the current links; empty
    // forwarded arguments emit nothing and leave the links as they are.
    linked->links()->handleForwardedArguments({QStringLiteral("lumetra://invite/b")});
    linked->links()->handleForwardedArguments({});
    QCOMPARE(newLinks.size(), 1);
    QCOMPARE(newLinks.at(0).at(0).toStringList(), QStringList {"lumetra://invite/b"});
    Answer<QStringList> after;
    linked->host()->currentLinks(after.reply());
    QTRY_VERIFY(after.result);
    QCOMPARE(after.result->value(), QStringList {"lumetra://invite/b"});
}

void LinuxHostTest::autostartThroughTheHost()
{
    auto process = makeHost({});
    Host *host = process->host();
    Answer<bool> before, during, after;
    Answer<std::monostate> enabled, disabled;
    host->autostartEnabled(before.reply());
    host->enableAutostart(enabled.reply());
    host->autostartEnabled(during.reply());
    // during reads true, so the queued operations run in the order they were called.
    QTRY_VERIFY(before.result && enabled.result && during.result);
    QCOMPARE(before.result->value(), false);
    QVERIFY(enabled.result->ok());
    QCOMPARE(during.result->value(), true);

    // The entry lies under the XDG_CONFIG_HOME set in init and is named by the application id.
    QFile entry(m_home->filePath("config/autostart/" LUMETRA_APP_ID ".desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The autostart command runs this program with --background, so a start at login shows no
    // window.
    QCOMPARE(readDesktopEntryGroup(entry.readAll()).value("Exec"),
             desktopExecLine(QCoreApplication::applicationFilePath(), {"--background"}));

    host->disableAutostart(disabled.reply());
    host->autostartEnabled(after.reply());
    QTRY_VERIFY(disabled.result && after.result);
    QVERIFY(disabled.result->ok());
    QCOMPARE(after.result->value(), false);
}

void LinuxHostTest::projectPageIsTheOnlyAddress()
{
    UrlRecorder recorder;
    // Handlers for both http and https catch every web address the host opens, so the one-item
    // list proves the project page is the only address opened.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    auto process = makeHost({});
    Answer<std::monostate> answer;
    process->host()->openProjectPage(answer.reply());
    QTRY_VERIFY(answer.result);
    QVERIFY(answer.result->ok());
    QCOMPARE(recorder.opened, QList<QUrl> {QUrl(QStringLiteral(LUMETRA_PROJECT_PAGE))});
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

void LinuxHostTest::notificationPermissionWithoutABus()
{
    // The test runs without a session bus.
    auto process = makeHost({});
    Answer<bool> allowed;
    Answer<QString> asked;
    process->host()->notificationPermission(allowed.reply());
    process->host()->requestNotificationPermission(asked.reply());
    process->host()->showNotification("title", "body");
    QTRY_VERIFY(allowed.result && asked.result);
    QCOMPARE(allowed.result->value(), false);
    // Without a bus, the request answers "denied" rather than failing.
    QCOMPARE(asked.result->value(), QStringLiteral("denied"));
}

void LinuxHostTest::withoutUpdaterAndWithoutX11TheOperationsFail()
{
    auto process = makeHost({});
    Host *host = process->host();
    Answer<std::optional<UpdateHandle>> check;
    Answer<std::monostate> install, release, hotkeys, unhotkeys;
    host->checkForUpdate(10000, check.reply());
    host->downloadAndInstallUpdate(1, {}, install.reply());
    host->releaseResource(1, release.reply());
    host->registerHotkeys({"F9"}, [](const HotkeyEvent &) {}, hotkeys.reply());
    host->unregisterHotkeys({"F9"}, unhotkeys.reply());
    QTRY_VERIFY(check.result && install.result && release.result && hotkeys.result && unhotkeys.result);
    // Without an updater, every update operation answers with a non-empty error.
    for (const QString &error : {check.result->error(), install.result->error(), release.result->error()})
        QVERIFY(!error.isEmpty());
    // No X11 display and no portal here: the same Russian reason as the state says.
    QVERIFY(!host->globalHotkeys().available);
    QVERIFY(host->globalHotkeys().unavailableReason.contains("Wayland"));
    QVERIFY(!hotkeys.result->ok());
    // The hotkey errors use the same reason the global hotkey state reports.
    QCOMPARE(hotkeys.result->error(), host->globalHotkeys().unavailableReason);
    QVERIFY(!unhotkeys.result->ok());
    QCOMPARE(unhotkeys.result->error(), host->globalHotkeys().unavailableReason);
}

// A release published by the reference service reaches the front-end through
// the host's operations; the handle lives in the updater until it is released.
void LinuxHostTest::updateOperationsGoToTheUpdater()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The installer's run would leave installed.txt behind, which the last check requires to be
    // absent.
    const QString installer = test::writeInstaller(dir.path(), "0.1.52", dir.filePath("installed.txt"));
    QString failure;
    // makeRelease returns the public key for the published release, or an empty key with failure
    // filled in.
    const QByteArray key = test::makeRelease({"--releases", dir.filePath("releases"), "--keys", dir.filePath("keys"),
                                              "--version", "0.1.52", "--package", installer, "--notes", "Что нового"},
                                             &failure);
    QVERIFY2(!key.isEmpty(), qPrintable(failure));
    testkit::ServiceProcess service({"--no-rate-limit", "--releases", dir.filePath("releases")});
    QVERIFY2(service.start(), qPrintable(service.output()));

    auto process = makeHost({});
    QVERIFY(process);
    Host *host = process->host();
    const auto updaterWith = [&](const QByteArray &publicKey) {
        UpdaterConfig config;
        // The endpoint is built from the service's API address and the platform name.
        config.endpoint = UpdaterConfig::endpointFor(service.api(), "linux");
        config.publicKey = publicKey;
        // 0.1.51 is below the published 0.1.52, so the check offers an update.
        config.currentVersion = "0.1.51";
        config.workDir = dir.filePath("work");
        return std::make_unique<Updater>(config, std::make_unique<ProcessInstallerRunner>());
    };

    // Without a key the updater is there but not available, and says why.
    process->setUpdater(updaterWith({}));
    Answer<bool> unavailable;
    Answer<std::optional<UpdateHandle>> refused;
    host->updaterAvailable(unavailable.reply());
    host->checkForUpdate(10000, refused.reply());
    QTRY_VERIFY(unavailable.result && refused.result);
    QCOMPARE(unavailable.result->value(), false);
    QCOMPARE(refused.result->error(), QStringLiteral("Обновления в этой сборке не настроены."));

    // setUpdater replaces the keyless updater with one that has the release key.
    process->setUpdater(updaterWith(key));
    Answer<bool> available;
    host->updaterAvailable(available.reply());
    QTRY_VERIFY(available.result);
    QCOMPARE(available.result->value(), true);

    Answer<std::optional<UpdateHandle>> check;
    host->checkForUpdate(10000, check.reply());
    // A longer wait than the default, because the check goes to the service process.
    QTRY_VERIFY_WITH_TIMEOUT(check.result, 15000);
    QVERIFY2(check.result->ok(), qPrintable(check.result->error()));
    QVERIFY(check.result->value().has_value());
    const UpdateHandle offered = *check.result->value();
    QCOMPARE(offered.version, QStringLiteral("0.1.52"));
    QCOMPARE(offered.currentVersion, QStringLiteral("0.1.51"));
    // The offered handle's rid stays held in the updater until it is released.
    QCOMPARE(process->updater()->heldHandles(), QList<quint64>{offered.rid});

    Answer<std::monostate> released, releasedAgain, installAfterRelease;
    host->releaseResource(offered.rid, released.reply());
    QTRY_VERIFY(released.result);
    QVERIFY2(released.result->ok(), qPrintable(released.result->error()));
    QVERIFY(process->updater()->heldHandles().isEmpty());
    // A second release of the same rid fails, and an install with that rid is refused, so nothing
    // was installed.
    host->releaseResource(offered.rid, releasedAgain.reply());
    host->downloadAndInstallUpdate(offered.rid, {}, installAfterRelease.reply());
    QTRY_VERIFY(releasedAgain.result && installAfterRelease.result);
    QVERIFY(!releasedAgain.result->ok());
    QCOMPARE(installAfterRelease.result->error(), QStringLiteral("Это обновление больше не доступно."));
    QVERIFY2(!QFile::exists(dir.filePath("installed.txt")), "nothing was installed");
}

int main(int argc, char **argv)
{
    // The bus address is removed before QApplication starts, so no session bus can be found, which
    // notificationPermissionWithoutABus relies on.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    LinuxHostTest test;
    // qExec is called by hand instead of a test macro main, so the environment change above
    // happens first.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linux_host.moc"
