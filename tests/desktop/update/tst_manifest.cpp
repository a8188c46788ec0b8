// Which release a manifest offers this system: target names, version order, and
// the manifest's broken forms.
#include "ReleaseManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumetra;

namespace {

// Each target is os, arch and installer kind; the kind added to os-arch forms the preferred target
// name.
const UpdateTarget kLinux{QStringLiteral("linux"), QStringLiteral("x86_64"), QStringLiteral("sh")};
const UpdateTarget kWindowsNsis{QStringLiteral("windows"), QStringLiteral("x86_64"), QStringLiteral("nsis")};
const UpdateTarget kWindowsMsi{QStringLiteral("windows"), QStringLiteral("x86_64"), QStringLiteral("msi")};

// Both url and signature contain the target name, so a test can tell which entry was chosen.
QJsonObject entry(const QString &name)
{
    return {{QStringLiteral("url"), QStringLiteral("https://example.test/") + name},
            {QStringLiteral("signature"), QStringLiteral("sig of ") + name}};
}

// Builds a manifest with one platform entry per given target name, plus fixed notes and date.
QByteArray manifest(const QString &version, const QStringList &targets)
{
    QJsonObject platforms;
    for (const QString &t : targets)
        platforms.insert(t, entry(t));
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                     {QStringLiteral("notes"), QStringLiteral("Исправления")},
                                     {QStringLiteral("pub_date"), QStringLiteral("2026-12-01T10:00:00Z")},
                                     {QStringLiteral("platforms"), platforms}})
        .toJson();
}

// JSON written with single quotes, to keep the tables readable.
QByteArray j(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

} // namespace

// Lets UpdateTarget be used as a column type in data-driven tests.
Q_DECLARE_METATYPE(lumetra::UpdateTarget)

class ManifestTest : public QObject
{
    Q_OBJECT

private slots:
    void thisSystem()
    {
        // names() lists the kind-specific name first and the plain os-arch name second.
        const UpdateTarget t = UpdateTarget::current();
#if defined(Q_OS_WIN)
        QCOMPARE(t.os, QStringLiteral("windows"));
        QCOMPARE(t.arch, QStringLiteral("x86_64"));
        QCOMPARE(t.names(),
                 (QStringList{QStringLiteral("windows-x86_64-nsis"), QStringLiteral("windows-x86_64")}));
#else
        QCOMPARE(t.os, QStringLiteral("linux"));
        QCOMPARE(t.arch, QStringLiteral("x86_64"));
        QCOMPARE(t.names(), (QStringList{QStringLiteral("linux-x86_64-sh"), QStringLiteral("linux-x86_64")}));
#endif
    }

    void targetSelection_data()
    {
        QTest::addColumn<UpdateTarget>("target");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("chosen"); // empty: no match, the check fails

        // Selection prefers os-arch-kind and falls back to plain os-arch; a name with another kind
        // or another arch never matches.
        QTest::newRow("linux plain") << kLinux << QStringList{"linux-x86_64"} << "linux-x86_64";
        QTest::newRow("linux with installer kind preferred")
            << kLinux << QStringList{"linux-x86_64", "linux-x86_64-sh"} << "linux-x86_64-sh";
        QTest::newRow("linux kind only") << kLinux << QStringList{"linux-x86_64-sh"} << "linux-x86_64-sh";
        QTest::newRow("linux: other kind does not count")
            << kLinux << QStringList{"linux-x86_64-deb"} << QString();
        QTest::newRow("linux: other processor") << kLinux << QStringList{"linux-aarch64"} << QString();
        QTest::newRow("linux: windows only") << kLinux << QStringList{"windows-x86_64", "windows-x86_64-nsis"} << QString();
        QTest::newRow("windows nsis preferred")
            << kWindowsNsis << QStringList{"windows-x86_64", "windows-x86_64-nsis", "windows-x86_64-msi"}
            << "windows-x86_64-nsis";
        QTest::newRow("windows msi preferred")
            << kWindowsMsi << QStringList{"windows-x86_64", "windows-x86_64-nsis", "windows-x86_64-msi"}
            << "windows-x86_64-msi";
        // With NSIS missing, the plain name is chosen, never the MSI entry.
        QTest::newRow("windows plain when the kind is missing")
            << kWindowsNsis << QStringList{"windows-x86_64", "windows-x86_64-msi"} << "windows-x86_64";
        QTest::newRow("windows: linux only") << kWindowsMsi << QStringList{"linux-x86_64"} << QString();
        QTest::newRow("no targets at all") << kLinux << QStringList{} << QString();
    }

    void targetSelection()
    {
        QFETCH(UpdateTarget, target);
        QFETCH(QStringList, offered);
        QFETCH(QString, chosen);
        // The running version 0.1.51 is older than the offered 0.2.0, so only the choice of target
        // decides the outcome.
        const ManifestAnswer a = readManifest(manifest(QStringLiteral("0.2.0"), offered), target, QStringLiteral("0.1.51"));
        if (chosen.isEmpty()) {
            QVERIFY(!a.release);
            // When no entry matches, the error names os-arch without the installer kind.
            QCOMPARE(a.error, QStringLiteral("В сведениях об обновлении нет сборки для этой системы (%1).")
                                  .arg(target.os + QLatin1Char('-') + target.arch));
            return;
        }
        QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
        QVERIFY(a.release);
        QCOMPARE(a.release->target, chosen);
        QCOMPARE(a.release->url, QStringLiteral("https://example.test/") + chosen);
        // The signature comes back as bytes and the url as text, both taken straight from the
        // chosen entry.
        QCOMPARE(a.release->signature, QByteArray("sig of ") + chosen.toUtf8());
        QCOMPARE(a.release->version, QStringLiteral("0.2.0"));
        QCOMPARE(a.release->notes, QStringLiteral("Исправления"));
        QCOMPARE(a.release->date, QStringLiteral("2026-12-01T10:00:00Z"));
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // sign of compare(a, b)

        // Numeric fields compare as numbers, not as text, and an earlier field outranks any later
        // one.
        QTest::newRow("patch") << "0.1.52" << "0.1.51" << 1;
        QTest::newRow("equal") << "0.1.51" << "0.1.51" << 0;
        QTest::newRow("numeric, not text") << "0.1.100" << "0.1.99" << 1;
        QTest::newRow("minor beats patch") << "0.2.0" << "0.1.99" << 1;
        QTest::newRow("major beats minor") << "1.0.0" << "0.99.99" << 1;
        QTest::newRow("older") << "0.1.50" << "0.1.51" << -1;
        // A pre-release sorts below its own release but above older releases. Its dot-separated
        // parts compare numerically when they are numbers, and a numeric part sorts below a text
        // part. Text parts compare in ASCII order, and a longer list sorts above its prefix.
        QTest::newRow("pre-release below release") << "0.1.52-beta" << "0.1.52" << -1;
        QTest::newRow("pre-release above older release") << "0.1.52-beta" << "0.1.51" << 1;
        QTest::newRow("pre-release numeric parts") << "1.0.0-rc.10" << "1.0.0-rc.9" << 1;
        QTest::newRow("numeric part below text part") << "1.0.0-1" << "1.0.0-alpha" << -1;
        QTest::newRow("longer pre-release above prefix") << "1.0.0-alpha.1" << "1.0.0-alpha" << 1;
        QTest::newRow("text parts in ASCII order") << "1.0.0-beta" << "1.0.0-alpha" << 1;
        // Build data after + is ignored, and a leading v is accepted.
        QTest::newRow("build data ignored") << "0.1.51+build.7" << "0.1.51" << 0;
        QTest::newRow("leading v") << "v0.1.52" << "0.1.51" << 1;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto va = SemanticVersion::parse(a);
        const auto vb = SemanticVersion::parse(b);
        QVERIFY(va && vb);
        QCOMPARE(va->compare(*vb), order);
        // Checking both directions makes sure compare gives opposite signs when the operands are
        // swapped.
        QCOMPARE(vb->compare(*va), -order);
    }

    void versionsRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Refused forms: fewer or more than three fields, a leading zero, a non-numeric field, an
        // empty or leading-zero pre-release, a bare word, and inner spaces. The empty text gets
        // the row name "empty".
        for (const char *v : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "latest", " 1.2 .3"})
            QTest::newRow(v[0] ? v : "empty") << QString::fromLatin1(v);
    }

    void versionsRefused()
    {
        QFETCH(QString, text);
        QVERIFY(!SemanticVersion::parse(text));
    }

    void offerOnlyNewer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer") << "0.1.52" << true;
        QTest::newRow("same") << "0.1.51" << false;
        QTest::newRow("older") << "0.1.9" << false;
        // A pre-release of the running version sorts below it, so it is not offered.
        QTest::newRow("pre-release of the running version") << "0.1.51-rc.1" << false;
    }

    void offerOnlyNewer()
    {
        QFETCH(QString, version);
        QFETCH(bool, offered);
        // Nothing newer is not an error, even when no target would match.
        const ManifestAnswer a = readManifest(manifest(version, {QStringLiteral("linux-x86_64")}), kLinux,
                                              QStringLiteral("0.1.51"));
        QCOMPARE(a.error, QString());
        QCOMPARE(a.release.has_value(), offered);
    }

    void brokenManifests_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        const QString noTarget = QStringLiteral("В сведениях об обновлении нет сборки для этой системы (linux-x86_64).");
        // Errors are compared as exact text. A bad version is reported even when platforms is
        // empty, so the version is checked before any target; a missing or non-string version is
        // shown as a question mark.
        QTest::newRow("not JSON") << QByteArray("<html>") << "Сведения об обновлении повреждены: это не объект JSON.";
        QTest::newRow("an array") << QByteArray("[]") << "Сведения об обновлении повреждены: это не объект JSON.";
        QTest::newRow("no version") << j("{'platforms':{}}")
                                    << "Сведения об обновлении повреждены: версия «?» не распознана.";
        QTest::newRow("version a number") << j("{'version':1}")
                                          << "Сведения об обновлении повреждены: версия «?» не распознана.";
        QTest::newRow("version not semantic") << j("{'version':'next'}")
                                              << "Сведения об обновлении повреждены: версия «next» не распознана.";
        // A platforms value that is not an object, or a target entry that is not an object, counts
        // as no build for this system rather than a damaged manifest.
        QTest::newRow("platforms not an object") << j("{'version':'0.2.0','platforms':[]}") << noTarget;
        QTest::newRow("target not an object")
            << j("{'version':'0.2.0','platforms':{'linux-x86_64':'x'}}") << noTarget;
        QTest::newRow("no url") << j("{'version':'0.2.0','platforms':{'linux-x86_64':{'signature':'s'}}}")
                                << "В сведениях об обновлении нет адреса пакета.";
        QTest::newRow("no signature")
            << j("{'version':'0.2.0','platforms':{'linux-x86_64':{'url':'https://x.test/p'}}}")
            << "В сведениях об обновлении нет подписи пакета.";
        // An empty signature is treated the same as a missing one.
        QTest::newRow("empty signature")
            << j("{'version':'0.2.0','platforms':{'linux-x86_64':{'url':'https://x.test/p','signature':''}}}")
            << "В сведениях об обновлении нет подписи пакета.";
        // Once platforms is present, the top-level url and signature are not used, even when no
        // target matches.
        QTest::newRow("platforms given, top-level url ignored")
            << j("{'version':'0.2.0','url':'https://x.test/p','signature':'s','platforms':{}}") << noTarget;
        // Without platforms the manifest needs a top-level url, and its absence gives the
        // missing-url error.
        QTest::newRow("no platforms, no top-level url") << j("{'version':'0.2.0','signature':'s'}")
                                                       << "В сведениях об обновлении нет адреса пакета.";
    }

    void brokenManifests()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const ManifestAnswer a = readManifest(json, kLinux, QStringLiteral("0.1.51"));
        QVERIFY(!a.release);
        QCOMPARE(a.error, error);
    }

    void topLevelPackage()
    {
        // Without platforms, the top-level url and signature form the release itself.
        const ManifestAnswer a = readManifest(
            j("{'version':'0.2.0','url':'https://x.test/p','signature':'s','extra':1}"), kLinux, QStringLiteral("0.1.51"));
        QVERIFY(a.release);
        QCOMPARE(a.release->url, QStringLiteral("https://x.test/p"));
        // A top-level package has an empty target and empty notes.
        QCOMPARE(a.release->target, QString());
        QCOMPARE(a.release->notes, QString());
        // The whole manifest object stays available on the release, including members the reader
        // does not know.
        QCOMPARE(a.release->manifest.value(QStringLiteral("extra")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(ManifestTest)
#include "tst_manifest.moc"
