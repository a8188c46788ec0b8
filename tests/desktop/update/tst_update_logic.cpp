// The front-end update logic against a scripted host: when checks run, what the
// texts say, one operation at a time, and which handles are released.
#include "FakeHost.h"
#include "KeyValueStore.h"
#include "Preferences.h"
#include "UpdateController.h"

#include <QSignalSpy>
#include <QTest>

using namespace lumetra;

namespace {

// The handle a scripted host offers; only rid and version vary between tests.
UpdateHandle handle(quint64 rid, const QString &version)
{
    UpdateHandle h;
    h.rid = rid;
    h.currentVersion = QStringLiteral("0.1.51");
    h.version = version;
    return h;
}

// Counts recorded calls starting with prefix; calls are recorded as text such as
// "checkForUpdate(10000)", and each match adds 1 through the bool.
int countCalls(const FakeHost &host, const QString &prefix)
{
    int n = 0;
    for (const QString &c : host.calls)
        n += c.startsWith(prefix);
    return n;
}

struct Fixture
{
    MemoryKeyValueStore store;
    std::unique_ptr<Preferences> preferences;
    FakeHost host;
    // Declared after host so it is destroyed first, while the host it refers to still exists.
    std::unique_ptr<UpdateController> update;

    // present goes to the FakeHost constructor and updater sets the host's availability answer;
    // with checkUpdates false the setting is stored before Preferences loads it.
    explicit Fixture(bool checkUpdates = true, bool updater = true, bool present = true)
        : host(present)
    {
        if (!checkUpdates)
            store.values.insert(QString::fromLatin1(Preferences::StorageKey), QByteArray("{\"checkUpdates\":false}"));
        preferences = std::make_unique<Preferences>(&store);
        host.updater = updater;
        update = std::make_unique<UpdateController>(host, *preferences);
    }
    // Waits up to 5 s for no running operation; unlike the flow tests it does not wait for the
    // availability answer, so tests that need it wait for available() first.
    bool settle() { return QTest::qWaitFor([this] { return !update->busy(); }, 5000); }
};

} // namespace

class UpdateLogicTest : public QObject
{
    Q_OBJECT

private slots:
    void silentCheckAtStart_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("status");
        QTest::newRow("newer") << true << "Доступна версия 0.1.52";
        QTest::newRow("nothing newer") << false << "Установлена актуальная версия.";
    }

    void silentCheckAtStart()
    {
        QFETCH(bool, offered);
        QFETCH(QString, status);
        Fixture f;
        if (offered)
            f.host.offeredUpdate = handle(7, QStringLiteral("0.1.52"));
        f.update->start();
        QTRY_COMPARE(f.update->statusText(), status);
        // The check at start runs exactly once, with a 10000 ms timeout.
        QCOMPARE(f.host.calls.filter(QStringLiteral("checkForUpdate")), QStringList{QStringLiteral("checkForUpdate(10000)")});
        QCOMPARE(f.update->hasUpdate(), offered);
        QCOMPARE(f.update->version(), offered ? QStringLiteral("0.1.52") : QString());
        QCOMPARE(f.update->errorText(), QString());
        QVERIFY(f.update->available());
        QVERIFY(f.update->timerRunning());
        // 1800000 ms is 30 minutes between automatic checks.
        QCOMPARE(f.update->checkInterval(), 1800000);
    }

    void noUpdaterNoChecks_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("updater");
        QTest::addColumn<QString>("failure");
        QTest::newRow("without the host") << false << true << QString();
        QTest::newRow("build without updater") << true << false << QString();
        QTest::newRow("availability query fails") << true << true << "gone";
    }

    void noUpdaterNoChecks()
    {
        QFETCH(bool, present);
        QFETCH(bool, updater);
        QFETCH(QString, failure);
        Fixture f(true, updater, present);
        // Makes the next updaterAvailable reply a failure with this text.
        if (!failure.isEmpty())
            f.host.failNext(QStringLiteral("updaterAvailable"), failure);
        f.update->start();
        // The 30 ms waits let queued replies arrive before and after every trigger is tried.
        QTest::qWait(30);
        // checkNow and switching the setting on are each ways to start a check; with no updater
        // none may.
        f.update->checkNow();
        f.preferences->setCheckUpdates(false);
        f.preferences->setCheckUpdates(true);
        QTest::qWait(30);
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 0);
        // A present host is asked only for availability; an absent one is asked nothing.
        QCOMPARE(f.host.calls, present ? QStringList{QStringLiteral("updaterAvailable()")} : QStringList{});
        QVERIFY(!f.update->available());
        QVERIFY(!f.update->timerRunning());
        QCOMPARE(f.update->statusText(), QString());
    }

    void checkUpdatesOffThenOn()
    {
        Fixture f(false);
        // At 20 ms, the 120 ms wait spans about six timer periods, none of which may check while
        // the setting is off.
        f.update->setCheckInterval(20);
        f.update->start();
        QTRY_VERIFY(f.update->timerRunning());
        QTest::qWait(120); // several timer periods
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 0);
        // Back to 30 minutes first, so the one check that follows can only come from switching the
        // setting on.
        f.update->setCheckInterval(1800000);
        f.preferences->setCheckUpdates(true);
        // Switching the setting on starts the check before returning.
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 1);
        QVERIFY(f.update->busy());
        QCOMPARE(f.update->statusText(), QString()); // silent: no "checking" text
        QVERIFY(f.settle());
        QCOMPARE(f.update->statusText(), QStringLiteral("Установлена актуальная версия."));
    }

    void timerRunsAutomaticStep()
    {
        Fixture f;
        f.update->setCheckInterval(30);
        f.update->start();
        // Three or more checks at a 30 ms period show the timer repeats.
        QTRY_VERIFY(countCalls(f.host, QStringLiteral("checkForUpdate")) >= 3);
        f.preferences->setCheckUpdates(false);
        QVERIFY(f.settle());
        const int before = countCalls(f.host, QStringLiteral("checkForUpdate"));
        // Four periods at 30 ms pass with the setting off and must add no check.
        QTest::qWait(120);
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), before);
    }

    void manualCheckTexts()
    {
        Fixture f(false);
        f.update->start();
        QTRY_VERIFY(f.update->available());
        // The failure text is expected back as errorText unchanged.
        f.host.failNext(QStringLiteral("checkForUpdate"), QStringLiteral("Сервер обновлений не ответил за 10 с."));
        f.update->checkNow();
        // A check by hand sets its status at once; a silent one leaves it empty.
        QCOMPARE(f.update->statusText(), QStringLiteral("Проверка обновлений…"));
        QVERIFY(f.update->busy());
        QVERIFY(f.settle());
        QCOMPARE(f.update->statusText(), QString());
        QCOMPARE(f.update->errorText(), QStringLiteral("Сервер обновлений не ответил за 10 с."));
        // The next check by hand clears the error first.
        f.host.offeredUpdate = handle(3, QStringLiteral("0.2.0"));
        f.update->checkNow();
        QCOMPARE(f.update->errorText(), QString());
        QVERIFY(f.settle());
        QCOMPARE(f.update->statusText(), QStringLiteral("Доступна версия 0.2.0"));
    }

    void silentFailureChangesNothing()
    {
        Fixture f;
        f.host.offeredUpdate = handle(4, QStringLiteral("0.1.52"));
        f.update->setCheckInterval(40);
        f.update->start();
        QTRY_COMPARE(f.update->statusText(), QStringLiteral("Доступна версия 0.1.52"));
        // After the offer shows, the next timer check, due within 40 ms, fails.
        f.host.failNext(QStringLiteral("checkForUpdate"), QStringLiteral("Сервер обновлений недоступен"));
        const int before = countCalls(f.host, QStringLiteral("checkForUpdate"));
        QTRY_VERIFY(countCalls(f.host, QStringLiteral("checkForUpdate")) > before);
        QVERIFY(f.settle());
        // A silent failure keeps the earlier offer and adds no error.
        QCOMPARE(f.update->statusText(), QStringLiteral("Доступна версия 0.1.52"));
        QCOMPARE(f.update->errorText(), QString());
        QVERIFY(f.update->hasUpdate());
    }

    void oneOperationAtATime()
    {
        Fixture f;
        // Replies are kept until releaseReplies; the first release lets only the availability
        // answer through, so the check starts and its answer is held.
        f.host.holdReplies(true);
        f.update->start();
        f.host.releaseReplies(); // availability
        QTRY_COMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 1);
        QVERIFY(f.update->busy());
        f.update->checkNow(); // dropped, not queued
        // Switching the setting while busy starts nothing either.
        f.preferences->setCheckUpdates(false);
        f.preferences->setCheckUpdates(true);
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 1);
        QCOMPARE(f.update->statusText(), QString());
        // Stops holding and delivers the held check answer.
        f.host.holdReplies(false);
        f.host.releaseReplies();
        QVERIFY(f.settle());
        // Still one call after settling, so nothing was queued for later.
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 1);
    }

    void newerAnswerReleasesOlderHandle()
    {
        Fixture f(false);
        f.update->start();
        QTRY_VERIFY(f.update->available());
        f.host.offeredUpdate = handle(1, QStringLiteral("0.1.52"));
        f.update->checkNow();
        QVERIFY(f.settle());
        // A first offer releases nothing.
        QVERIFY(f.host.releasedResources.isEmpty());
        f.host.offeredUpdate = handle(2, QStringLiteral("0.1.53"));
        f.update->checkNow();
        QVERIFY(f.settle());
        // Handle 1 is released once handle 2 replaces it.
        QTRY_COMPARE(f.host.releasedResources, QList<quint64>{1});
        QCOMPARE(f.update->currentUpdate()->rid, quint64(2));
        QCOMPARE(f.update->statusText(), QStringLiteral("Доступна версия 0.1.53"));
        // Nothing newer any more: the notice goes, the handle is released.
        f.host.offeredUpdate.reset();
        f.update->checkNow();
        QVERIFY(f.settle());
        // An empty answer releases handle 2 as well, after 1.
        QTRY_COMPARE(f.host.releasedResources, (QList<quint64>{1, 2}));
        QVERIFY(!f.update->hasUpdate());
        QCOMPARE(f.update->statusText(), QStringLiteral("Установлена актуальная версия."));
    }

    void install_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("offered");
        // On success the offer goes; on a signature failure it stays with its status and the
        // failure text becomes the error.
        QTest::newRow("installed") << QString() << "Обновление установлено." << false;
        QTest::newRow("signature mismatch") << "Подпись обновления не сходится: пакет изменён или повреждён."
                                            << "Доступна версия 0.1.52" << true;
    }

    void install()
    {
        QFETCH(QString, failure);
        QFETCH(QString, status);
        QFETCH(bool, offered);
        Fixture f;
        f.host.offeredUpdate = handle(9, QStringLiteral("0.1.52"));
        f.update->start();
        QTRY_VERIFY(f.update->hasUpdate());
        // Lets the start check finish so install() is not dropped as busy.
        QVERIFY(f.settle());
        if (!failure.isEmpty())
            f.host.failNext(QStringLiteral("downloadAndInstallUpdate"), failure);
        f.update->install();
        QCOMPARE(f.update->statusText(), QStringLiteral("Загрузка и проверка подписи…"));
        f.update->install(); // dropped while busy
        f.update->checkNow(); // likewise
        QVERIFY(f.settle());
        // One install call for handle 9, despite the second install().
        QCOMPARE(f.host.calls.filter(QStringLiteral("downloadAndInstallUpdate")),
                 QStringList{QStringLiteral("downloadAndInstallUpdate(9)")});
        // The only check is the one at start; checkNow during the install was dropped.
        QCOMPARE(countCalls(f.host, QStringLiteral("checkForUpdate")), 1);
        QCOMPARE(f.update->statusText(), status);
        QCOMPARE(f.update->errorText(), failure);
        // A failed update stays offered; an installed one is released and not
        // offered again by later checks.
        QCOMPARE(f.update->hasUpdate(), offered);
        QCOMPARE(f.host.releasedResources.contains(9), !offered);
        // Offers the same version again under a new handle: after an install it must be refused
        // and handle 10 released, after a failure it stays offered.
        f.host.offeredUpdate = handle(10, QStringLiteral("0.1.52"));
        f.update->checkNow();
        QVERIFY(f.settle());
        QCOMPARE(f.update->hasUpdate(), offered);
        QCOMPARE(f.update->version(), offered ? QStringLiteral("0.1.52") : QString());
        QCOMPARE(f.host.releasedResources.contains(10), !offered);
    }

    void installWithoutUpdateDoesNothing()
    {
        Fixture f;
        f.update->start();
        // Waits for the start check, which offers nothing, so install() finds no update rather
        // than a busy controller.
        QVERIFY(QTest::qWaitFor([&] { return countCalls(f.host, QStringLiteral("checkForUpdate")) == 1; }));
        QVERIFY(f.settle());
        f.update->install();
        QCOMPARE(countCalls(f.host, QStringLiteral("downloadAndInstallUpdate")), 0);
    }

    void endReleasesAndStops()
    {
        Fixture f;
        f.host.offeredUpdate = handle(5, QStringLiteral("0.1.52"));
        f.update->start();
        QTRY_VERIFY(f.update->hasUpdate());
        f.update.reset(); // the view goes away
        // Destroying the controller must release the handle it held.
        QTRY_COMPARE(f.host.releasedResources, QList<quint64>{5});
    }

    void lateAnswerAfterEndIsReleased()
    {
        Fixture f;
        f.host.holdReplies(true);
        f.host.offeredUpdate = handle(6, QStringLiteral("0.1.52"));
        f.update->start();
        f.host.releaseReplies();
        // The availability answer has gone through; the held reply is the check's answer.
        QTRY_COMPARE(f.host.heldReplies(), 1); // the check's answer waits
        f.update.reset();
        // The answer arrives after the controller is gone; its handle must still be released,
        // exactly once.
        f.host.releaseReplies();
        QTRY_COMPARE(f.host.calls.filter(QStringLiteral("releaseResource")), QStringList{QStringLiteral("releaseResource(6)")});
    }
};

QTEST_GUILESS_MAIN(UpdateLogicTest)
#include "tst_update_logic.moc"
