// The whole update path: the front-end update logic on a host whose update
// operations are the real updater, against the reference service's releases.
#include "KeyValueStore.h"
#include "Preferences.h"
#include "UpdateController.h"
#include "Updater.h"
#include "releasekit.h"
#include "servicekit.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// A present host whose update operations go to a real Updater; the rest answer
// plainly (the update logic does not use them).
class UpdaterHost final : public Host
{
public:
    // Holds a reference only: the Updater must outlive the host, which Client ensures by declaring
    // updater before host.
    explicit UpdaterHost(Updater &updater) : m_updater(updater) {}
    bool present() const override { return true; }
    void setCloseToTray(bool, HostReply<> r) override { ok(r); }
    // Reports whether the Updater was configured; like the other plain answers it is posted to the
    // event loop, so callers get it after their call returns.
    void updaterAvailable(HostReply<bool> r) override { later([=, this] { r(HostResult<bool>::success(m_updater.configured())); }); }
    void setTrayVoiceState(bool, bool, bool, HostReply<> r) override { ok(r); }
    // A fixed answer; startFindsNewerOrNothing shows the version compared is the one Client passes
    // to UpdaterConfig, not this one.
    void version(HostReply<QString> r) override { later([r] { r(HostResult<QString>::success(QStringLiteral("0.1.51"))); }); }
    void autostartEnabled(HostReply<bool> r) override { later([r] { r(HostResult<bool>::success(false)); }); }
    void enableAutostart(HostReply<> r) override { ok(r); }
    void disableAutostart(HostReply<> r) override { ok(r); }
    void openProjectPage(HostReply<> r) override { ok(r); }
    void currentLinks(HostReply<QStringList> r) override { later([r] { r(HostResult<QStringList>::success({})); }); }
    void notificationPermission(HostReply<bool> r) override { later([r] { r(HostResult<bool>::success(true)); }); }
    void requestNotificationPermission(HostReply<QString> r) override
    {
        later([r] { r(HostResult<QString>::success(QStringLiteral("granted"))); });
    }
    void showNotification(const QString &, const QString &) override {}
    void registerHotkeys(const QStringList &, HotkeyHandler, HostReply<> r) override { ok(r); }
    void unregisterHotkeys(const QStringList &, HostReply<> r) override { ok(r); }
    // The three update operations pass the caller's reply straight to the Updater, so their timing
    // and results are the real updater's, not wrapped in later().
    void checkForUpdate(int timeoutMs, HostReply<std::optional<UpdateHandle>> r) override { m_updater.check(timeoutMs, r); }
    void downloadAndInstallUpdate(quint64 rid, UpdateProgressHandler p, HostReply<> r) override
    {
        m_updater.downloadAndInstall(rid, p, r);
    }
    void releaseResource(quint64 rid, HostReply<> r) override { m_updater.release(rid, r); }

private:
    // Queued with this object as context, fn runs on a later event loop pass, never inside the
    // calling function.
    void later(std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); }
    void ok(HostReply<> r) { later([r] { r(HostResult<>::success()); }); }
    Updater &m_updater;
};

// One complete client, built in dependency order: store, preferences, updater, host, controller.
struct Client
{
    MemoryKeyValueStore store;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdaterHost> host;
    // Declared last so it is destroyed first, while the host and preferences it refers to still
    // exist.
    std::unique_ptr<UpdateController> update;

    Client(const QUrl &endpoint, const QByteArray &key, const QString &version, const QString &workDir, bool checkUpdates = true)
    {
        // Stored before Preferences is built so that setting is what it loads; by default nothing
        // is stored.
        if (!checkUpdates)
            store.values.insert(QString::fromLatin1(Preferences::StorageKey), QByteArray("{\"checkUpdates\":false}"));
        preferences = std::make_unique<Preferences>(&store);
        UpdaterConfig config;
        config.endpoint = endpoint;
        config.publicKey = key;
        config.currentVersion = version;
        config.workDir = workDir;
        // A real installer runner, so a successful install runs the published installer, which
        // writes the marker file.
        updater = std::make_unique<Updater>(config, std::make_unique<ProcessInstallerRunner>());
        host = std::make_unique<UpdaterHost>(*updater);
        update = std::make_unique<UpdateController>(*host, *preferences);
    }
    // True once the availability answer has arrived and nothing is running; false after ms without
    // that, so every caller wraps it in QVERIFY.
    bool settle(int ms = 15000) { return QTest::qWaitFor([this] { return update->available() && !update->busy(); }, ms); }
};

} // namespace

class UpdateFlowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_releases is what makeRelease writes and the service serves, m_keys the signing keys every
    // publish reuses, m_marker the file an installed package writes, m_work the updater's work
    // directory.
    QString m_releases, m_keys, m_marker, m_work;
    // Public keys in the Base64 file form given to UpdaterConfig::publicKey; m_otherKey is encoded
    // to match.
    QByteArray m_key, m_otherKey;
    std::unique_ptr<testkit::ServiceProcess> m_service;

    QUrl endpoint() const { return QUrl(m_service->base() + QStringLiteral("/updates/linux/latest.json")); }

    // Republishing with the same keys directory must give back the same key; the comparison also
    // catches a failed makeRelease, which returns empty.
    void publish(const QString &version)
    {
        const QString installer = writeInstaller(m_dir.path(), version, m_marker);
        QString failure;
        const QByteArray key = makeRelease({"--releases", m_releases, "--keys", m_keys, "--version", version,
                                            "--package", installer},
                                           &failure);
        QVERIFY2(key == m_key, qPrintable(failure));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_releases = m_dir.filePath(QStringLiteral("releases"));
        m_keys = m_dir.filePath(QStringLiteral("keys"));
        m_work = m_dir.filePath(QStringLiteral("work"));
        m_marker = m_dir.filePath(QStringLiteral("installed.txt"));
        QString failure;
        // This release creates the key and the release tree before the service starts; its
        // installer writes to a file no test reads.
        const QString placeholder = writeInstaller(m_dir.path(), QStringLiteral("0.1.52"), m_dir.filePath(QStringLiteral("unused.txt")));
        m_key = makeRelease({"--releases", m_releases, "--keys", m_keys, "--version", "0.1.52", "--package", placeholder},
                            &failure);
        QVERIFY2(!m_key.isEmpty(), qPrintable(failure));
        m_otherKey = makeKeyPair(m_dir.filePath(QStringLiteral("other")), &failure).toBase64();
        QVERIFY2(!m_otherKey.isEmpty(), qPrintable(failure));
        // The service is given m_releases, and newerAnswerReleasesOlderHandle relies on a later
        // publish being seen without restarting it.
        m_service = std::make_unique<testkit::ServiceProcess>(
            QStringList{QStringLiteral("--no-rate-limit"), QStringLiteral("--releases"), m_releases});
        QVERIFY2(m_service->start(), qPrintable(m_service->output()));
    }

    // Runs before each test so each starts with the 0.1.52 release and no marker, whatever an
    // earlier install, tampering or 0.1.53 publish left.
    void init()
    {
        QFile::remove(m_marker);
        publish(QStringLiteral("0.1.52"));
    }

    void startFindsNewerOrNothing_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("status");
        // A client at 0.1.51 is offered 0.1.52; one at 0.1.52 sees nothing newer.
        QTest::newRow("newer version") << "0.1.51" << true << "Доступна версия 0.1.52";
        QTest::newRow("up to date") << "0.1.52" << false << "Установлена актуальная версия.";
    }

    void startFindsNewerOrNothing()
    {
        QFETCH(QString, running);
        QFETCH(bool, notice);
        QFETCH(QString, status);
        Client c(endpoint(), m_key, running, m_work);
        c.update->start();
        QVERIFY(c.settle());
        QCOMPARE(c.update->hasUpdate(), notice);
        QCOMPARE(c.update->statusText(), status);
        QCOMPARE(c.update->errorText(), QString());
        // The updater must hold a handle only while an update is offered.
        QCOMPARE(c.updater->heldHandles().size(), notice ? 1 : 0);
    }

    void hangingEndpoint_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::newRow("check by hand") << true;
        QTest::newRow("silent check") << false;
    }

    void hangingEndpoint()
    {
        QFETCH(bool, byHand);
        // Accepts connections but never answers, so the check can end only by its timeout.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        // Each accepted socket is kept; one entry at the end shows a single request was made.
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        // The by-hand row turns automatic checks off, so only checkNow starts one; the silent row
        // relies on the check at start.
        Client c(QUrl(QStringLiteral("http://127.0.0.1:%1/updates/linux/latest.json").arg(silent.serverPort())), m_key,
                 QStringLiteral("0.1.51"), m_work, !byHand);
        c.update->setCheckTimeout(700); // the program uses 10 s
        c.update->start();
        // Waits for the availability answer; the busy check that follows must hold in both rows.
        QTRY_VERIFY(c.update->available());
        if (byHand) {
            c.update->checkNow();
            QCOMPARE(c.update->statusText(), QStringLiteral("Проверка обновлений…"));
        }
        QVERIFY(c.update->busy());
        QVERIFY(c.settle());
        QCOMPARE(held.size(), 1);
        // Only a check by hand reports the timeout, and 700 ms appears as 0.7 in its text.
        QCOMPARE(c.update->errorText(), byHand ? QStringLiteral("Сервер обновлений не ответил за 0.7 с.") : QString());
        QCOMPARE(c.update->statusText(), QString());
        QVERIFY(!c.update->hasUpdate());
    }

    void installs()
    {
        Client c(endpoint(), m_key, QStringLiteral("0.1.51"), m_work);
        c.update->start();
        QVERIFY(c.settle());
        QVERIFY(c.update->hasUpdate());
        c.update->install();
        // The status changes as install() returns, before any download answer.
        QCOMPARE(c.update->statusText(), QStringLiteral("Загрузка и проверка подписи…"));
        QVERIFY(c.settle());
        QCOMPARE(c.update->errorText(), QString());
        QCOMPARE(c.update->statusText(), QStringLiteral("Обновление установлено."));
        // The marker content proves the 0.1.52 installer actually ran.
        QCOMPARE(readFile(m_marker), QByteArray("installed 0.1.52\n"));
    }

    void refusedInstall_data()
    {
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("tampered package") << true << "Подпись обновления не сходится";
        QTest::newRow("wrong key") << false << "Обновление подписано другим ключом";
    }

    void refusedInstall()
    {
        QFETCH(bool, tamper);
        QFETCH(QString, errorStart);
        if (tamper) {
            // "installed" and "tampered!" are both nine characters, so the package keeps its
            // length and only the signature can refuse it.
            const QString package = m_releases + QStringLiteral("/linux/lumetra-0.1.52-installer");
            QByteArray data = readFile(package);
            QVERIFY(data.contains("installed"));
            QVERIFY(writeFile(package, data.replace("installed", "tampered!")));
        }
        // The wrong-key row keeps the package intact but gives the client the other key, so the
        // signature's key id no longer matches.
        Client c(endpoint(), tamper ? m_key : m_otherKey, QStringLiteral("0.1.51"), m_work);
        c.update->start();
        QVERIFY(c.settle());
        QVERIFY(c.update->hasUpdate());
        c.update->install();
        QVERIFY(c.settle());
        QVERIFY2(c.update->errorText().startsWith(errorStart), qPrintable(c.update->errorText()));
        // A refused install keeps the offer and its status, and the installer never ran.
        QCOMPARE(c.update->statusText(), QStringLiteral("Доступна версия 0.1.52"));
        QVERIFY(c.update->hasUpdate());
        QVERIFY(!QFile::exists(m_marker));
    }

    void newerAnswerReleasesOlderHandle()
    {
        Client c(endpoint(), m_key, QStringLiteral("0.1.51"), m_work);
        c.update->start();
        QVERIFY(c.settle());
        const quint64 first = c.update->currentUpdate()->rid;
        QCOMPARE(c.updater->heldHandles(), QList<quint64>{first});
        // Published while the client runs; the next check by hand must find 0.1.53 under a new
        // handle.
        publish(QStringLiteral("0.1.53"));
        c.update->checkNow();
        QVERIFY(c.settle());
        QCOMPARE(c.update->statusText(), QStringLiteral("Доступна версия 0.1.53"));
        const quint64 second = c.update->currentUpdate()->rid;
        QVERIFY(second != first);
        // The older handle is released asynchronously, so this waits until only the new one is
        // held.
        QTRY_COMPARE(c.updater->heldHandles(), QList<quint64>{second});
        // The front-end going away releases the last one.
        c.update.reset();
        QTRY_VERIFY(c.updater->heldHandles().isEmpty());
    }
};

QTEST_GUILESS_MAIN(UpdateFlowTest)
#include "tst_update_flow.moc"
