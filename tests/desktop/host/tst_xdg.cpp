/*
 * Tests the XDG desktop-entry code: how Exec lines are quoted, the autostart entry and the
 * switches that turn it off, and the link-scheme entry together with its default in mimeapps.list.
 * init points XDG_CONFIG_HOME and XDG_DATA_HOME at a new temporary folder for each test function,
 * so every file is written there and goes away with it. The last case runs the program's own
 * install step, then xdg-mime and xdg-open against a running probe, and follows an invite link
 * from the desktop lookup through to the running copy.
 */
#include "ProbeProcess.h"
#include "XdgEntries.h"
#include "lumetra_config.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

const QString kAppId = QStringLiteral("app.lumetra.Test");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing entry compares as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content)
{
    // Creates the parent folders first; the write succeeds only if every byte was written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// Start at login and the link handler entry, each in its own temporary XDG folders.
class XdgTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void execLine_data();
    void execLine();

    void autostartCreateQueryRemove();
    void autostartQueryHonoursSwitches_data();
    void autostartQueryHonoursSwitches();

    void schemeEntryIsIdempotentAndKeepsOtherAssociations();
    void xdgOpenHandsTheLinkToTheRunningCopy();

private:
    // Replaced in each init, which deletes the previous temporary folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_config, m_data;
};

void XdgTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_config = m_home->filePath("config");
    m_data = m_home->filePath("data");
    qputenv("XDG_CONFIG_HOME", m_config.toUtf8());
    qputenv("XDG_DATA_HOME", m_data.toUtf8());
}

void XdgTest::execLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");   // as it stands in the file
    // A path with no space or special character is written as it is, followed by its arguments.
    QTest::newRow("plain") << "/usr/bin/lumetra" << QStringList {"--background"}
                           << "/usr/bin/lumetra --background";
    // A space puts the whole path in double quotes.
    QTest::newRow("space") << "/opt/my apps/lumetra" << QStringList {"--background"}
                           << "\"/opt/my apps/lumetra\" --background";
    // Inside quotes, $, ` and " each get a backslash, and the file's own escaping doubles that
    // backslash, giving two before each character in the file.
    QTest::newRow("shell characters") << "/opt/a$b`c\"d/lumetra" << QStringList {}
                                      << "\"/opt/a\\\\$b\\\\`c\\\\\"d/lumetra\"";
    // A backslash in the path becomes four in the file: it is escaped once for the quoting and
    // once more for the file.
    QTest::newRow("backslash") << "/opt/a\\b/lumetra" << QStringList {}
                               << "\"/opt/a\\\\\\\\b/lumetra\"";
    // A percent sign in the path is doubled so it is not read as a field code, while the %u
    // argument stays a field code.
    QTest::newRow("percent") << "/opt/100%/lumetra" << QStringList {"%u"} << "/opt/100%%/lumetra %u";
}

void XdgTest::execLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(desktopExecLine(program, arguments), line);
}

void XdgTest::autostartCreateQueryRemove()
{
    XdgAutostart autostart(kAppId, "Lumetra", "/opt/Lumetra app/lumetra");
    // The entry lies in the autostart folder under the config home set in init, named after the
    // app id.
    QCOMPARE(autostart.entryPath(), m_config + "/autostart/" + kAppId + ".desktop");
    QVERIFY(!autostart.isEnabled());

    QString error;
    QVERIFY2(autostart.enable(&error), qPrintable(error));
    QVERIFY(autostart.isEnabled());
    const auto keys = readDesktopEntryGroup(readAll(autostart.entryPath()));
    QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
    QCOMPARE(keys.value("Name"), QStringLiteral("Lumetra"));
    // The path with a space is quoted, and --background is appended.
    QCOMPARE(keys.value("Exec"), QStringLiteral("\"/opt/Lumetra app/lumetra\" --background"));

    // Enabling again renews an entry that a settings tool switched off.
    QVERIFY(writeAll(autostart.entryPath(), readAll(autostart.entryPath()) + "Hidden=true\n"));
    // Appending Hidden=true must make the entry read as off; enable then has to rewrite it so that
    // it reads as on again.
    QVERIFY(!autostart.isEnabled());
    QVERIFY(autostart.enable(&error));
    QVERIFY(autostart.isEnabled());

    QVERIFY(autostart.disable(&error));
    QVERIFY(!QFile::exists(autostart.entryPath()));
    QVERIFY(!autostart.isEnabled());
    QVERIFY2(autostart.disable(&error), "removing a missing entry is fine");
}

void XdgTest::autostartQueryHonoursSwitches_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");
    // Holds only the required keys; each row appends its switches after them.
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Lumetra\nExec=lumetra --background\n";
    QTest::newRow("plain") << head << true;
    QTest::newRow("Hidden=true") << head + "Hidden=true\n" << false;
    QTest::newRow("Hidden=false") << head + "Hidden=false\n" << true;
    QTest::newRow("GNOME switch off") << head + "X-GNOME-Autostart-enabled=false\n" << false;
    QTest::newRow("GNOME switch on") << head + "X-GNOME-Autostart-enabled=true\n" << true;
    // Switches placed under a group other than [Desktop Entry] must be ignored.
    QTest::newRow("switch in another group")
        << head + "[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n" << true;
    // Spaces around '=' are allowed and still switch the entry off.
    QTest::newRow("spaces around the value") << head + "Hidden = true\n" << false;
}

void XdgTest::autostartQueryHonoursSwitches()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);
    XdgAutostart autostart(kAppId, "Lumetra", "/usr/bin/lumetra");
    QVERIFY(writeAll(autostart.entryPath(), entry));
    QCOMPARE(autostart.isEnabled(), enabled);
}

void XdgTest::schemeEntryIsIdempotentAndKeepsOtherAssociations()
{
    const QString list = m_data + "/applications/mimeapps.list";
    // An association for another type and an old default for the lumetra scheme are put there
    // first, so the test can show that only that one line changes.
    QVERIFY(writeAll(list, "[Added Associations]\ntext/plain=editor.desktop;\n"
                           "[Default Applications]\nx-scheme-handler/lumetra=old.desktop\n"
                           "text/html=browser.desktop\n"));
    QString error;
    QVERIFY2(installSchemeHandlerEntry(kAppId, "Lumetra", "/opt/lumetra/lumetra", &error), qPrintable(error));
    const QByteArray entry = readAll(m_data + "/applications/" + kAppId + ".desktop");
    const QByteArray associations = readAll(list);
    // A second install must leave both files byte for byte as the first one wrote them.
    QVERIFY(installSchemeHandlerEntry(kAppId, "Lumetra", "/opt/lumetra/lumetra", &error));
    QCOMPARE(readAll(m_data + "/applications/" + kAppId + ".desktop"), entry);
    QCOMPARE(readAll(list), associations);

    const auto keys = readDesktopEntryGroup(entry);
    QCOMPARE(keys.value("MimeType"), QStringLiteral("x-scheme-handler/lumetra;"));
    QCOMPARE(keys.value("Exec"), QStringLiteral("/opt/lumetra/lumetra %u"));
    // Only the lumetra line under Default Applications now names the app id's entry; the other
    // lines and their order stay as they were.
    QCOMPARE(associations,
             QByteArray("[Added Associations]\ntext/plain=editor.desktop;\n[Default Applications]\n"
                        "x-scheme-handler/lumetra=" + kAppId.toUtf8() + ".desktop\n"
                        "text/html=browser.desktop\n"));
    // The config folder was named in init but never created, so after the install it must still
    // not exist.
    QVERIFY2(!QDir(m_config).exists(), "nothing is written outside the data folder");
}

// The whole path of an invite link opened from a browser: xdg-open finds the entry,
// runs a second copy, which hands the link to the running one.
void XdgTest::xdgOpenHandsTheLinkToTheRunningCopy()
{
    // The install step of the program itself, run twice as scripts do.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(QProcess::execute(QStringLiteral(HOST_PROBE_PATH), {"--install-desktop-entry"}), 0);
    // The app id comes from the build configuration, so the entry name matches what the probe
    // installed.
    const QString appId = QStringLiteral(LUMETRA_APP_ID);
    const auto keys = readDesktopEntryGroup(readAll(m_data + "/applications/" + appId + ".desktop"));
    // The installed Exec line must be exactly what desktopExecLine builds for the probe's path
    // with %u.
    QCOMPARE(keys.value("Exec"), desktopExecLine(QStringLiteral(HOST_PROBE_PATH), {"%u"}));

    const QString instance = ProbeProcess::uniqueInstance();
    ProbeProcess running(instance);
    running.start({QStringLiteral("--background")});
    QVERIFY(!running.waitFor("ready").isNull());

    // A 64-character run of 'f' after the invite prefix.
    const QString link = "lumetra://invite/" + QString(64, 'f');
    QProcess open;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second copy started by xdg-open gets the running probe's instance name, so it can hand
    // the link over to that probe.
    env.insert("LUMETRA_INSTANCE", instance);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The system data and config folders point at a path that does not exist, so only the entries
    // under the test's data home are found.
    env.insert("XDG_DATA_DIRS", m_home->filePath("none"));
    env.insert("XDG_CONFIG_DIRS", m_home->filePath("none"));
    env.insert("DISPLAY", ":0");   // xdg-open asks for scheme handlers only in a graphical session
    env.remove("WAYLAND_DISPLAY");
    // With the desktop-session variables removed, xdg-open detects no desktop environment and
    // falls back to its generic handler lookup.
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DESKTOP_SESSION");
    env.remove("KDE_FULL_SESSION");
    env.remove("GNOME_DESKTOP_SESSION_ID");
    open.setProcessEnvironment(env);
    open.start("xdg-mime", {"query", "default", "x-scheme-handler/lumetra"});
    QVERIFY(open.waitForFinished(10000));
    // xdg-mime must report the entry that the install step made the default.
    QCOMPARE(open.readAllStandardOutput().trimmed(), (appId + ".desktop").toUtf8());

    open.start("xdg-open", {link});
    QVERIFY(open.waitForFinished(10000));
    QCOMPARE(open.exitCode(), 0);
    // The running probe reports the link inside a one-item list; waitFor returns the whole line.
    QCOMPARE(running.waitFor("new-link"), QStringLiteral("new-link [\"%1\"]").arg(link));
    // Receiving the link also shows the window, which had been started hidden with --background.
    QCOMPARE(running.ask("state", "state"), QStringLiteral("state visible=1 minimized=0"));
}

QTEST_GUILESS_MAIN(XdgTest)
#include "tst_xdg.moc"
