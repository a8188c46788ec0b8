// The host's updater against the reference service's update endpoint, with
// releases made by scripts/make-release and installers that leave a marker file.
#include "Updater.h"
#include "releasekit.h"
#include "servicekit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Collects one asynchronous reply. The callback from reply() stores the result, and wait() runs
// the event loop through QTest::qWaitFor until a result is there or the limit passes. The callback
// keeps a pointer to this Answer, so the Answer has to stay alive as long as that callback can
// still be called.
template <typename T>
struct Answer
{
    // Stays empty until the callback runs; wait() polls has_value() on it.
    std::optional<HostResult<T>> result;
    HostReply<T> reply() { return [this](const HostResult<T> &r) { result = r; }; }
    // Returns false when the limit (15000 ms by default) passes with no reply, and result is then
    // still empty.
    bool wait(int ms = 15000) { return QTest::qWaitFor([this] { return result.has_value(); }, ms); }
};

} // namespace

// initTestCase makes the signing key and starts one service that serves m_releases for the whole
// run. Each test then publishes a higher version into that folder (0.1.52 up to 0.1.58), so the
// updaters it builds, which report 0.1.51, are offered whatever was published last. The work
// folder is shared by every updater, which is why tests check that it is empty after an install.
class UpdaterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // All of these lie under m_dir. m_releases is the folder the service serves. m_keys holds the
    // pair make-release signs with, and m_otherKeys holds a pair unrelated to it. m_marker is the
    // file every published installer appends to. m_work is where updaters download packages.
    QString m_releases, m_keys, m_otherKeys, m_marker, m_work;
    // These are public keys in the form UpdaterConfig::publicKey takes. m_otherKey is the base64
    // of what makeKeyPair returns.
    QByteArray m_key, m_otherKey;
    // Started once in initTestCase and reused by every test, so releases published by earlier
    // tests are still on disk.
    std::unique_ptr<testkit::ServiceProcess> m_service;

    // Points the updater at the service's Linux manifest and uses ProcessInstallerRunner, so the
    // installer runs as a child process and its exit status decides the result.
    std::unique_ptr<Updater> updater(const QByteArray &key, const QString &version = QStringLiteral("0.1.51"))
    {
        UpdaterConfig config;
        config.endpoint = QUrl(m_service->base() + QStringLiteral("/updates/linux/latest.json"));
        config.publicKey = key;
        config.currentVersion = version;
        config.workDir = m_work;
        return std::make_unique<Updater>(config, std::make_unique<ProcessInstallerRunner>());
    }

    // Publishes `version` whose installer appends to the marker file.
    void publish(const QString &version, QStringList extra = {}, int installerExit = 0)
    {
        // An empty path means the installer could not be written; QVERIFY then returns from this
        // helper only, and the calling test carries on.
        const QString installer = writeInstaller(m_dir.path(), version, m_marker, installerExit);
        QVERIFY(!installer.isEmpty());
        QString failure;
        // The extra flags go after the fixed ones, so data rows can add options such as --legacy.
        // The notes text here is what checkOffersOnlyNewer expects back as the handle's body.
        const QByteArray key = makeRelease(QStringList{"--releases", m_releases, "--keys", m_keys, "--version", version,
                                                       "--package", installer, "--notes", "Что нового"} + extra,
                                           &failure);
        QVERIFY2(!key.isEmpty(), qPrintable(failure));
        // make-release is given the same keys folder as in initTestCase, so it has to sign with
        // that pair. The comparison confirms that updaters built with m_key trust the release.
        QCOMPARE(key, m_key);
    }

    // Returns a handle only for an ok reply that carries an offer. It returns nullopt in three
    // cases. If no reply comes within Answer's 15 s, error is left untouched. If the reply fails,
    // error gets its text. If the reply is ok but holds nothing newer, error is again left as the
    // caller set it. The timeout argument goes to the Updater and is separate from Answer's own
    // wait.
    std::optional<UpdateHandle> check(Updater &u, int timeout = 10000, QString *error = nullptr)
    {
        Answer<std::optional<UpdateHandle>> a;
        u.check(timeout, a.reply());
        if (!a.wait())
            return std::nullopt;
        if (!a.result->ok()) {
            if (error)
                *error = a.result->error();
            return std::nullopt;
        }
        // The value is itself an optional, and it is empty when the service has nothing newer than
        // currentVersion.
        return a.result->value();
    }

    // A reply that never comes turns into a failure, so callers can read ok() and error() without
    // touching an empty result.
    HostResult<> install(Updater &u, quint64 rid, UpdateProgressHandler progress = {})
    {
        Answer<std::monostate> a;
        u.downloadAndInstall(rid, std::move(progress), a.reply());
        if (!a.wait())
            return HostResult<>::failure(QStringLiteral("no answer"));
        return *a.result;
    }

private slots:
    // The order matters. make-release creates the key pair in m_keys and returns its public key,
    // so a placeholder release 0.0.1 is made first only to get m_key. The placeholder's installer
    // writes to unused.txt, so it can never touch the marker. The service starts last, with
    // --no-rate-limit so the many checks are not throttled.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_releases = m_dir.filePath(QStringLiteral("releases"));
        m_keys = m_dir.filePath(QStringLiteral("keys"));
        m_otherKeys = m_dir.filePath(QStringLiteral("other-keys"));
        m_work = m_dir.filePath(QStringLiteral("work"));
        m_marker = m_dir.filePath(QStringLiteral("installed.txt"));
        // The keys: the release's own, made by make-release, and an unrelated pair.
        QString failure;
        const QString placeholder = writeInstaller(m_dir.path(), QStringLiteral("0.0.1"), m_dir.filePath(QStringLiteral("unused.txt")));
        m_key = makeRelease({"--releases", m_releases, "--keys", m_keys, "--version", "0.0.1", "--package", placeholder},
                            &failure);
        QVERIFY2(!m_key.isEmpty(), qPrintable(failure));
        // The unrelated pair goes to its own folder, so it cannot be the pair that make-release
        // reuses.
        m_otherKey = makeKeyPair(m_otherKeys, &failure).toBase64();
        QVERIFY2(!m_otherKey.isEmpty(), qPrintable(failure));
        m_service = std::make_unique<testkit::ServiceProcess>(
            QStringList{QStringLiteral("--no-rate-limit"), QStringLiteral("--releases"), m_releases});
        QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    }

    // Runs before every test, so the marker checks see only what that test's installer wrote.
    void init() { QFile::remove(m_marker); }

    void configuration_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("error");
        QTest::newRow("no key") << QByteArray() << "https://lumetra.test/updates/linux/latest.json"
                                << "Обновления в этой сборке не настроены.";
        QTest::newRow("broken key") << QByteArray("abc") << "https://lumetra.test/updates/linux/latest.json"
                                    << "Ключ проверки обновлений в этой сборке повреждён.";
        QTest::newRow("plain http off loopback") << m_key << "http://lumetra.test/updates/linux/latest.json"
                                                 << "Адрес обновлений должен использовать HTTPS.";
        QTest::newRow("https") << m_key << "https://lumetra.test/updates/linux/latest.json" << QString();
        QTest::newRow("http on loopback") << m_key << "http://127.0.0.1:9/updates/linux/latest.json" << QString();
        QTest::newRow("http on localhost") << m_key << "http://localhost:9/updates/linux/latest.json" << QString();
    }

    void configuration()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, endpoint);
        QFETCH(QString, error);
        UpdaterConfig config;
        config.endpoint = QUrl(endpoint);
        config.publicKey = key;
        config.currentVersion = QStringLiteral("0.1.51");
        Updater u(config, std::make_unique<ProcessInstallerRunner>());
        // Across the rows, configured() is true exactly when configError() is empty.
        QCOMPARE(u.configured(), error.isEmpty());
        QCOMPARE(u.configError(), error);
        if (!error.isEmpty()) {
            // An unconfigured updater never goes to the network.
            QString checkError;
            // The refusal comes back through the reply, not at construction, and its text is the
            // same as configError().
            QVERIFY(!check(u, 10000, &checkError));
            QCOMPARE(checkError, error);
        }
    }

    // endpointFor drops the service URL's path (/api/v1), keeps scheme, host and port, and adds
    // /updates/<platform>/latest.json. In the second call the port 8080 and plain http survive.
    void endpointOnTheServiceHost()
    {
        QCOMPARE(UpdaterConfig::endpointFor(QStringLiteral("https://chat.example.org/api/v1"), QStringLiteral("linux")),
                 QUrl(QStringLiteral("https://chat.example.org/updates/linux/latest.json")));
        QCOMPARE(UpdaterConfig::endpointFor(QStringLiteral("http://127.0.0.1:8080/api/v1"), QStringLiteral("windows")),
                 QUrl(QStringLiteral("http://127.0.0.1:8080/updates/windows/latest.json")));
    }

    // Publishing 0.1.52 above the default 0.1.51 gives an offer, and the updater keeps a handle
    // for it, listed by heldHandles(). An updater already at 0.1.52 gets an ok reply with no offer
    // and keeps no handle.
    void checkOffersOnlyNewer()
    {
        publish(QStringLiteral("0.1.52"));
        auto newer = updater(m_key);
        const auto handle = check(*newer);
        QVERIFY(handle);
        QCOMPARE(handle->version, QStringLiteral("0.1.52"));
        QCOMPARE(handle->currentVersion, QStringLiteral("0.1.51"));
        QCOMPARE(handle->body, QStringLiteral("Что нового"));
        QVERIFY(!handle->date.isEmpty());
        // rawJson is the manifest as served, including the per-platform entries such as
        // linux-x86_64.
        QCOMPARE(handle->rawJson.value(QStringLiteral("version")).toString(), QStringLiteral("0.1.52"));
        QVERIFY(handle->rawJson.value(QStringLiteral("platforms")).toObject().contains(QStringLiteral("linux-x86_64")));
        QCOMPARE(newer->heldHandles(), QList<quint64>{handle->rid});

        auto same = updater(m_key, QStringLiteral("0.1.52"));
        QString error;
        QVERIFY(!check(*same, 10000, &error));
        // An equal version is not an error. check() leaves error as it was, so it stays empty.
        QCOMPARE(error, QString());
        QVERIFY(same->heldHandles().isEmpty());
    }

    // The service answers 404 for both paths, and the updater puts the HTTP status into its
    // message.
    void checkFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("no releases for the platform") << "/updates/windows/latest.json"
                                                      << "Сервер обновлений ответил ошибкой 404.";
        QTest::newRow("not the update endpoint") << "/api/v1/nothing" << "Сервер обновлений ответил ошибкой 404.";
    }

    void checkFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        UpdaterConfig config;
        config.endpoint = QUrl(m_service->base() + path);
        config.publicKey = m_key;
        config.currentVersion = QStringLiteral("0.1.51");
        Updater u(config, std::make_unique<ProcessInstallerRunner>());
        QString got;
        QVERIFY(!check(u, 10000, &got));
        QCOMPARE(got, error);
    }

    // The listener accepts connections but never replies. Keeping the sockets in held keeps them
    // open, so the updater waits until its own timeout. The sockets are children of the server and
    // go with it.
    void hangingEndpointTimesOut()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        UpdaterConfig config;
        config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/updates/linux/latest.json").arg(silent.serverPort()));
        config.publicKey = m_key;
        config.currentVersion = QStringLiteral("0.1.51");
        Updater u(config, std::make_unique<ProcessInstallerRunner>());
        QString error;
        // 500 ms is reported as "0.5 с", so the updater writes the timeout in seconds.
        QVERIFY(!check(u, 500, &error));
        QCOMPARE(error, QStringLiteral("Сервер обновлений не ответил за 0.5 с."));
        // Exactly one connection shows that the updater made a single attempt within the timeout.
        QCOMPARE(held.size(), 1);
    }

    // Listening and then closing gives a port that nothing listens on, so the connection is
    // refused instead of hanging.
    void unreachableEndpoint()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        UpdaterConfig config;
        config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/updates/linux/latest.json").arg(port));
        config.publicKey = m_key;
        Updater u(config, std::make_unique<ProcessInstallerRunner>());
        QString error;
        QVERIFY(!check(u, 10000, &error));
        // Only the prefix is compared, because the network error text after it comes from the
        // system.
        QVERIFY2(error.startsWith(QStringLiteral("Сервер обновлений недоступен: ")), qPrintable(error));
    }

    // Signed both ways, the installer runs once and the call returns.
    void installRunsVerifiedInstaller_data()
    {
        // One row signs with make-release's default and the other with --legacy; each must verify
        // and install.
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("ED") << QStringList{};
        QTest::newRow("Ed (legacy)") << QStringList{QStringLiteral("--legacy")};
    }

    // The progress callback records each event's kind, takes contentLength from Started, and sums
    // chunkLength over all events. announced starts at -2, so a Started event that never arrives
    // cannot match total.
    void installRunsVerifiedInstaller()
    {
        QFETCH(QStringList, extra);
        publish(QStringLiteral("0.1.53"), extra);
        auto u = updater(m_key);
        const auto handle = check(*u);
        QVERIFY(handle);
        QList<UpdateProgress::Kind> kinds;
        qint64 total = 0, announced = -2;
        const HostResult<> r = install(*u, handle->rid, [&](const UpdateProgress &p) {
            kinds << p.kind;
            if (p.kind == UpdateProgress::Kind::Started)
                announced = p.contentLength;
            total += p.chunkLength;
        });
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(readFile(m_marker), QByteArray("installed 0.1.53\n"));
        QVERIFY(kinds.size() >= 2);
        QCOMPARE(kinds.first(), UpdateProgress::Kind::Started);
        QCOMPARE(kinds.last(), UpdateProgress::Kind::Finished);
        // Every byte reported must add up to the published installer's size on disk, and Started
        // must have announced that same size.
        QCOMPARE(total, QFileInfo(m_releases + QStringLiteral("/linux/lumetra-0.1.53-installer")).size());
        QCOMPARE(announced, total);
        // The handle stays until released; the package folder is gone.
        QCOMPARE(u->heldHandles(), QList<quint64>{handle->rid});
        // With ProcessInstallerRunner, the download folder is removed once the installer has run.
        QVERIFY(QDir(m_work).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    // A package or key that does not verify is an installation failure; the
    // installer never runs (no marker), whatever was offered.
    void refusedPackagesNeverRun_data()
    {
        // fault picks what gets broken. errorStart is compared as a prefix, since some messages go
        // on with details.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("tampered package") << "package" << "Подпись обновления не сходится";
        QTest::newRow("wrong key") << "key" << "Обновление подписано другим ключом";
        QTest::newRow("tampered trusted comment") << "comment" << "Подпись доверенного комментария";
        QTest::newRow("malformed signature") << "signature" << "Подпись обновления повреждена.";
    }

    void refusedPackagesNeverRun()
    {
        QFETCH(QString, fault);
        QFETCH(QString, errorStart);
        publish(QStringLiteral("0.1.54"));
        const QString package = m_releases + QStringLiteral("/linux/lumetra-0.1.54-installer");
        const QString manifestPath = m_releases + QStringLiteral("/linux/latest.json");
        // Only the "package" row touches the installer itself; "key" changes nothing on disk and
        // gives the updater m_otherKey instead.
        if (fault == QLatin1String("package")) {
            // Same length, one command changed: the installer would still run if asked.
            QByteArray data = readFile(package);
            data.replace("installed", "INSTALLED");
            QVERIFY(writeFile(package, data));
        } else if (fault != QLatin1String("key")) {
            QByteArray manifest = readFile(manifestPath);
            if (fault == QLatin1String("comment"))
                manifest.replace("trusted comment: lumetra 0.1.54", "trusted comment: lumetra 9.9.99");
            else
                manifest.replace("trusted comment: ", "");
            QVERIFY(writeFile(manifestPath, manifest));
        }
        auto u = updater(fault == QLatin1String("key") ? m_otherKey : m_key);
        const auto handle = check(*u);
        // The check still succeeds, because the refusal only comes when installing.
        QVERIFY(handle);
        const HostResult<> r = install(*u, handle->rid);
        QVERIFY(!r.ok());
        QVERIFY2(r.error().startsWith(errorStart), qPrintable(r.error()));
        QVERIFY(!QFile::exists(m_marker));
        // A refused package leaves no download folder behind either.
        QVERIFY(QDir(m_work).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    // Exit code 3 here is an ordinary failure under ProcessInstallerRunner. The installer did run,
    // as the marker shows, but the result is an error that names the code.
    void failingInstallerIsAFailure()
    {
        publish(QStringLiteral("0.1.55"), {}, 3);
        auto u = updater(m_key);
        const auto handle = check(*u);
        QVERIFY(handle);
        const HostResult<> r = install(*u, handle->rid);
        QCOMPARE(r.error(), QStringLiteral("Программа установки завершилась с ошибкой (код 3)."));
        QCOMPARE(readFile(m_marker), QByteArray("installed 0.1.55\n"));
    }

    // The installed program's runner: the installer runs on its own with the
    // update's arguments, the program is told to end, and the package stays for
    // the installer to read; the next update clears it. A package that fails
    // without starting the old version again itself (status 3) has the runner
    // start it, once the old process has ended.
    void detachedInstaller_data()
    {
        // Exit 0 is success. Exit 3 means the installer started the old version itself. Exit 1 is
        // the row where the runner has to start it, through again.sh with --background.
        QTest::addColumn<int>("installerExit");
        QTest::addColumn<QByteArray>("marker");
        QTest::newRow("installed") << 0 << QByteArray("installed 0.1.58\n");
        QTest::newRow("failed, old version started by the installer") << 3 << QByteArray("installed 0.1.58\n");
        QTest::newRow("failed") << 1 << QByteArray("installed 0.1.58\nstarted again --background\n");
    }

    void detachedInstaller()
    {
        QFETCH(int, installerExit);
        QFETCH(QByteArray, marker);
        publish(QStringLiteral("0.1.58"), {}, installerExit);
        // Clearing the work folder lets the folder count below start from zero.
        QDir(m_work).removeRecursively();
        UpdaterConfig config;
        config.endpoint = QUrl(m_service->base() + QStringLiteral("/updates/linux/latest.json"));
        config.publicKey = m_key;
        config.currentVersion = QStringLiteral("0.1.51");
        config.workDir = m_work;
        // The "old version": a process that ends a moment after the package starts.
        QProcess old;
        // Only the pid of this short sleep is passed on; the runner waits for that process to end
        // before any restart.
        old.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
        QVERIFY(old.waitForStarted());
        const qint64 oldPid = old.processId();
        const QString again = m_dir.filePath(QStringLiteral("again.sh"));
        // again.sh stands for the old program's executable and appends "started again" plus its
        // arguments to the marker.
        QVERIFY(writeFile(again, "#!/bin/sh\necho \"started again $*\" >> '" + m_marker.toUtf8() + "'\n"));
        QVERIFY(QFile::setPermissions(again, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        int ends = 0;
        // Passing true with no service URL makes the restart command again.sh --background. The
        // second callback counts the times the program is told to end.
        auto start = [&] { return DetachedInstallerRunner::updateStart(oldPid, true, QString(), again); };
        Updater u(config, std::make_unique<DetachedInstallerRunner>(start, [&ends] { ++ends; }));
        // Two rounds with one updater check that a new install deletes the previous package
        // folder, and that each install asks once for the program to end.
        for (int round = 0; round < 2; ++round) {
            QFile::remove(m_marker);
            const auto handle = check(u);
            QVERIFY(handle);
            // The call succeeds whatever the installer's exit code, because the installer runs on
            // its own; its outcome shows only in the marker.
            QVERIFY(install(u, handle->rid).ok());
            QCOMPARE(ends, round + 1);
            const QStringList folders = QDir(m_work).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QCOMPARE(folders.size(), 1); // the earlier package is gone
            const QString package = m_work + QLatin1Char('/') + folders.first() + QStringLiteral("/lumetra-0.1.58-installer");
            // Polling is needed because the installer, and any restart, run after install() has
            // returned.
            QTRY_COMPARE_WITH_TIMEOUT(readFile(m_marker), marker, 10000);
            QVERIFY(QFile::exists(package));
            // The package and a .log beside it are still there after the installer has read the
            // package.
            QVERIFY(QFile::exists(package + QStringLiteral(".log")));
        }
        // Lets the sleep process end before the QProcess object goes away.
        old.waitForFinished();
    }

    // With background true, --background and, when given, --service-url and the URL follow the
    // fixed "--", "--passive", "--update" and the pid in the installer arguments. They also follow
    // the executable path in the restart command. With false and an empty URL, only the fixed
    // arguments and the bare path remain.
    void updateStart()
    {
        const InstallerStart hidden = DetachedInstallerRunner::updateStart(
            4242, true, QStringLiteral("http://127.0.0.1:9/api/v1"), QStringLiteral("/home/u/.local/bin/lumetra"));
        QCOMPARE(hidden.arguments, (QStringList{"--", "--passive", "--update", "4242", "--background", "--service-url",
                                                "http://127.0.0.1:9/api/v1"}));
        QCOMPARE(hidden.pid, 4242);
        QCOMPARE(hidden.restart, (QStringList{"/home/u/.local/bin/lumetra", "--background", "--service-url",
                                              "http://127.0.0.1:9/api/v1"}));
        const InstallerStart shown = DetachedInstallerRunner::updateStart(7, false, QString(), QStringLiteral("/x"));
        QCOMPARE(shown.arguments, (QStringList{"--", "--passive", "--update", "7"}));
        QCOMPARE(shown.restart, QStringList{"/x"});
    }

    // The manifest still offers 0.1.56, but the download gets a 404 from the service. That is
    // reported with a download prefix, and nothing is run.
    void missingPackage()
    {
        publish(QStringLiteral("0.1.56"));
        QVERIFY(QFile::remove(m_releases + QStringLiteral("/linux/lumetra-0.1.56-installer")));
        auto u = updater(m_key);
        const auto handle = check(*u);
        QVERIFY(handle);
        const HostResult<> r = install(*u, handle->rid);
        QCOMPARE(r.error(), QStringLiteral("Не удалось загрузить обновление: Сервер обновлений ответил ошибкой 404."));
        QVERIFY(!QFile::exists(m_marker));
    }

    // Each check makes a new handle with its own rid. Releasing one removes only it, releasing it
    // a second time fails, and installing it afterwards is refused without running anything.
    void releasedHandlesAreGone()
    {
        publish(QStringLiteral("0.1.57"));
        auto u = updater(m_key);
        const auto first = check(*u);
        const auto second = check(*u);
        QVERIFY(first && second);
        QVERIFY(first->rid != second->rid);
        Answer<std::monostate> released;
        u->release(first->rid, released.reply());
        QVERIFY(released.wait());
        QVERIFY(released.result->ok());
        QCOMPARE(u->heldHandles(), QList<quint64>{second->rid});
        Answer<std::monostate> again;
        u->release(first->rid, again.reply());
        QVERIFY(again.wait());
        QVERIFY(!again.result->ok());
        const HostResult<> r = install(*u, first->rid);
        QCOMPARE(r.error(), QStringLiteral("Это обновление больше не доступно."));
        QVERIFY(!QFile::exists(m_marker));
    }
};

// Creates a QCoreApplication, which gives qWaitFor and the network code an event loop without a
// GUI.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "tst_updater.moc"
