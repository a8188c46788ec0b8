// The heap trim: requests coalesce into one trim a delay after the first of them, and a
// request after a trim starts the next delay.

#include "MemoryTrim.h"
#include "virtualclock.h"

#include <QTest>

using namespace lumetra;

class MemoryTrimTest : public QObject
{
    Q_OBJECT

private slots:
    void trimsOnceADelayAfterTheFirstRequest_data()
    {
        QTest::addColumn<QList<int>>("requestsAt"); // ms from the start
        QTest::addColumn<QList<int>>("trimsAt");
        QTest::newRow("none") << QList<int>{} << QList<int>{};
        QTest::newRow("one") << QList<int>{0} << QList<int>{100};
        QTest::newRow("a burst") << QList<int>{0, 10, 50, 99} << QList<int>{100};
        QTest::newRow("a steady stream") << QList<int>{0, 40, 80, 120, 160, 200, 240} << QList<int>{100, 220, 340};
        QTest::newRow("two bursts") << QList<int>{0, 30, 500, 530} << QList<int>{100, 600};
    }
    void trimsOnceADelayAfterTheFirstRequest()
    {
        QFETCH(QList<int>, requestsAt);
        QFETCH(QList<int>, trimsAt);
        test::VirtualClock clock;
        QList<qint64> trims;
        MemoryTrim trim(clock, [&] { trims.append(clock.now()); }, 100);
        for (int at : requestsAt) {
            clock.advance(at - clock.now());
            trim.request();
        }
        clock.advance(1000);
        QCOMPARE(trims, QList<qint64>(trimsAt.cbegin(), trimsAt.cend()));
        QVERIFY(!trim.pending());
    }

    // Gone before its delay ends: nothing runs.
    void nothingAfterItIsGone()
    {
        test::VirtualClock clock;
        int trims = 0;
        {
            MemoryTrim trim(clock, [&] { ++trims; }, 100);
            trim.request();
            QVERIFY(trim.pending());
        }
        clock.advance(1000);
        QCOMPARE(trims, 0);
    }
};

QTEST_GUILESS_MAIN(MemoryTrimTest)
#include "tst_memory_trim.moc"
