// Whether the program lies in an installation made by its package, and so
// which command the desktop entry, the link handler and start at login name.
#include "Installation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

class InstallationTest : public QObject
{
    Q_OBJECT

    static bool writeProgram(const QString &path)
    {
        // The folders are made first because QFile::open does not create missing parent
        // directories.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // Writes a tiny shell script and makes it owner-executable; the && chain returns false as
        // soon as any step fails.
        return f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n") > 0
            && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void detect_data()
    {
        QTest::addColumn<QString>("program");  // relative to the prefix
        QTest::addColumn<bool>("currentLink");
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<bool>("installed");
        // Only this row meets every condition: the program in a version folder under the expected
        // lib folder, a current link beside that folder, and a launcher in bin. Each later row
        // breaks one condition.
        QTest::newRow("installed") << "lib/lumetra/0.1.51/lumetra" << true << true << true;
        QTest::newRow("no current link") << "lib/lumetra/0.1.51/lumetra" << false << true << false;
        QTest::newRow("no launcher") << "lib/lumetra/0.1.51/lumetra" << true << false << false;
        QTest::newRow("build folder") << "build/src/lumetra" << true << true << false;
        QTest::newRow("other lib folder") << "lib/other/0.1.51/lumetra" << true << true << false;
    }

    void detect()
    {
        QFETCH(QString, program);
        QFETCH(bool, currentLink);
        QFETCH(bool, launcher);
        QFETCH(bool, installed);
        QTemporaryDir prefix;
        const QString exe = prefix.filePath(program);
        QVERIFY(writeProgram(exe));
        // Two levels up from the program: for lib/<name>/0.1.51/<program> this is lib/<name>,
        // where the current link is made.
        const QString lib = QFileInfo(QFileInfo(exe).path()).path();
        if (currentLink)
            QVERIFY(QFile::link(QStringLiteral("0.1.51"), lib + QStringLiteral("/current")));
        const QString launcherPath = prefix.filePath(QStringLiteral("bin/lumetra"));
        if (launcher)
            QVERIFY(writeProgram(launcherPath));

        const Installation found = Installation::detect(exe);
        QCOMPARE(found.installed(), installed);
        // The command is the bin launcher when installed, and otherwise the program path itself.
        QCOMPARE(found.command(exe), installed ? launcherPath : exe);
        // Started through the `current` link, the program is the same installation.
        if (currentLink)
            QCOMPARE(Installation::detect(lib + QStringLiteral("/current/lumetra")).installed(), installed);
    }
};

QTEST_GUILESS_MAIN(InstallationTest)
#include "tst_installation.moc"
