// The single-instance guard on Windows: a named mutex picks the first copy, a named pipe
// carries a later start's arguments to it. Each guard here stands for one copy; a later
// copy's claim blocks, so it runs on a thread of its own while the first copy's server
// answers on the main thread.
#include "HostProcess.h"
#include "SingleInstanceWindows.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <future>

using namespace lumetra;

namespace {

QString freshKey()
{
    return QStringLiteral("lumetra-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A later copy's claim, run on its own thread: its outcome, and its error if any.
using Claim = std::pair<InstanceGuard::Outcome, QString>;
std::future<Claim> claimLater(const QString &key, const QStringList &arguments)
{
    return std::async(std::launch::async, [key, arguments] {
        InstanceGuard guard(key);
        const InstanceGuard::Outcome outcome = guard.claim(arguments, QStringLiteral("C:\\work"));
        return Claim(outcome, guard.error());
    });
}

// Runs the event loop until the claim has its outcome.
Claim outcomeOf(std::future<Claim> &claim)
{
    for (int i = 0; i < 300 && claim.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
        QTest::qWait(50);
    return claim.get();
}

const Claim kForwarded {InstanceGuard::Outcome::Forwarded, QString()};

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void keyNamesTheUser()
    {
        qunsetenv("LUMETRA_INSTANCE");
        const QString sid = currentUserSid();
        QVERIFY2(sid.startsWith(QLatin1String("S-1-")), qPrintable(sid));
        QCOMPARE(instanceKey(QStringLiteral("ru.quarnel.lumetra")), QStringLiteral("ru.quarnel.lumetra.") + sid);
        qputenv("LUMETRA_INSTANCE", "side-by-side");
        QCOMPARE(instanceKey(QStringLiteral("ru.quarnel.lumetra")), QStringLiteral("side-by-side"));
        qunsetenv("LUMETRA_INSTANCE");
    }

    void secondStartHandsItsLinkToTheFirst()
    {
        const QString key = freshKey();
        auto first = std::make_unique<InstanceGuard>(key);
        QCOMPARE(first->claim({}, QStringLiteral("C:\\")), InstanceGuard::Outcome::Primary);
        InstanceServer server(std::move(first));
        QVERIFY(server.isListening());
        QSignalSpy received(&server, &InstanceServer::argumentsReceived);

        auto later = claimLater(key, {QStringLiteral("lumetra:invite/AbC123")});
        QCOMPARE(outcomeOf(later), kForwarded);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("lumetra:invite/AbC123")});
        QCOMPARE(received.at(0).at(1).toString(), QStringLiteral("C:\\work"));
    }

    // The first copy opens its pipe only once its application object exists: a start
    // in between waits for it rather than running a second copy.
    void startWaitsForTheFirstCopysPipe()
    {
        const QString key = freshKey();
        auto first = std::make_unique<InstanceGuard>(key);
        QCOMPARE(first->claim({}, QStringLiteral("C:\\")), InstanceGuard::Outcome::Primary);
        auto later = claimLater(key, {QStringLiteral("lumetra:invite/Late")});
        QTest::qWait(700);
        QCOMPARE(later.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

        InstanceServer server(std::move(first));
        QSignalSpy received(&server, &InstanceServer::argumentsReceived);
        QCOMPARE(outcomeOf(later), kForwarded);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("lumetra:invite/Late")});
    }

    void nameIsFreeOnceTheFirstCopyEnds()
    {
        const QString key = freshKey();
        {
            auto first = std::make_unique<InstanceGuard>(key);
            QCOMPARE(first->claim({}, QStringLiteral("C:\\")), InstanceGuard::Outcome::Primary);
            InstanceServer server(std::move(first));
        }
        InstanceGuard next(key);
        QCOMPARE(next.claim({}, QStringLiteral("C:\\")), InstanceGuard::Outcome::Primary);
    }

    void startThroughTheHostEndsAfterHandingOver()
    {
        const QString key = freshKey();
        auto first = std::make_unique<InstanceGuard>(key);
        QCOMPARE(first->claim({}, QStringLiteral("C:\\")), InstanceGuard::Outcome::Primary);
        InstanceServer server(std::move(first));
        QSignalSpy received(&server, &InstanceServer::argumentsReceived);

        auto start = std::async(std::launch::async, [key] {
            HostStart s = HostStart::begin(StartOptions::parse(QStringList{QStringLiteral("lumetra:invite/Xyz")}), key);
            return std::make_pair(s.finished(), s.exitCode());
        });
        for (int i = 0; i < 300 && start.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i)
            QTest::qWait(50);
        QCOMPARE(start.get(), std::make_pair(true, 0));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("lumetra:invite/Xyz")});
    }

    void badNameFails()
    {
        InstanceGuard guard(QStringLiteral("no\\backslash"));
        QCOMPARE(guard.claim({}, QStringLiteral("C:\\")), InstanceGuard::Outcome::Failed);
        QVERIFY(!guard.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
