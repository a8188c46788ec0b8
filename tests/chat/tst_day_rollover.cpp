// Day labels turn over at local midnight on the program's clock, in a view that gets no
// new message: the delay to midnight is measured in the zone (23- and 25-hour days), and
// the open view relabels its rows without asking the service again.
#include "DayRollover.h"
#include "viewfixture.h"

#include <QTest>

using namespace lumetra;
using namespace lumetra::chat;
using namespace lumetra::chat::test;

namespace {

// The virtual clock's time as a date and time, from `start` on.
struct ClockTime
{
    VirtualClock &clock;
    QDateTime start;
    QDateTime now() const { return start.addMSecs(clock.now()); }
    // Moves the time on to `to`, firing what falls due in order.
    void advanceTo(const QDateTime &to) const { clock.advance(now().msecsTo(to)); }
};

QDateTime at(const char *zone, QDate day, QTime time)
{
    return QDateTime(day, time, QTimeZone(zone));
}

} // namespace

class DayRolloverTest : public QObject
{
    Q_OBJECT
private slots:
    void delayToMidnight_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("expected");
        const qint64 h = 3600 * 1000;
        QTest::newRow("noon") << at("Europe/Moscow", {2026, 12, 13}, {12, 0}) << "Europe/Moscow" << 12 * h;
        QTest::newRow("a millisecond before")
            << at("Europe/Moscow", {2026, 12, 13}, {23, 59, 59, 999}) << "Europe/Moscow" << qint64(1);
        QTest::newRow("at midnight: the next one") << at("Europe/Moscow", {2026, 12, 14}, {0, 0}) << "Europe/Moscow" << 24 * h;
        QTest::newRow("23-hour day (spring)") << at("Europe/Berlin", {2026, 3, 29}, {0, 0}) << "Europe/Berlin" << 23 * h;
        QTest::newRow("25-hour day (autumn)") << at("Europe/Berlin", {2026, 10, 25}, {0, 0}) << "Europe/Berlin" << 25 * h;
        QTest::newRow("given in another zone") << at("UTC", {2026, 12, 13}, {20, 0}) << "Europe/Moscow" << qint64(1 * h);
    }
    void delayToMidnight()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, zone);
        QFETCH(qint64, expected);
        QCOMPARE(msUntilNextDay(now, QTimeZone(zone.toLatin1())), expected);
    }

    // Across two midnights, one of them the 25-hour day's: one call each, on time.
    void callsOnceEachMidnight()
    {
        const QTimeZone zone("Europe/Berlin");
        VirtualClock clock;
        const ClockTime time{clock, at("Europe/Berlin", {2026, 10, 24}, {18, 0})};
        QList<QDateTime> calls;
        DayRollover rollover(clock, [&] { return time.now(); }, zone, [&] { calls.append(time.now()); });
        time.advanceTo(at("Europe/Berlin", {2026, 10, 25}, {23, 59}));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).toTimeZone(zone), at("Europe/Berlin", {2026, 10, 25}, {0, 0}));
        time.advanceTo(at("Europe/Berlin", {2026, 10, 26}, {0, 0}));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).toTimeZone(zone).time(), QTime(0, 0));
        QCOMPARE(calls.at(0).msecsTo(calls.at(1)), qint64(25) * 3600 * 1000);
    }

    // An open view with no new message relabels "Сегодня" as "Вчера" at midnight, with
    // no request; a closed one leaves its timer.
    void openViewRelabelsAtMidnight()
    {
        const QTimeZone zone("Europe/Moscow");
        ChannelFixture f;
        f.start = at("Europe/Moscow", {2026, 12, 5}, {20, 0});
        const ClockTime time{*f.clock, f.start};
        f.seed(3); // posted on 5 December, 13:01 Moscow time onwards
        ChannelView &view = f.open(Role::Member, [&](ChannelViewOptions &o) {
            o.timeForms = [&] { return TimeForms(zone, time.now().toTimeZone(zone).date()); };
        });
        QVERIFY(f.settle());
        MessageListModel *model = view.messages();
        // The divider above the oldest message, and the newest message's time.
        const auto dayLabel = [model] {
            return model->data(model->index(model->count() - 1), MessageListModel::DayLabelRole).toString();
        };
        const auto meta = [model] { return model->data(model->index(0), MessageListModel::MetaTimeRole).toString(); };
        QCOMPARE(dayLabel(), QStringLiteral("Сегодня"));
        QVERIFY(meta().startsWith(QStringLiteral("Сегодня в ")));
        const qsizetype loads = f.server.requests("GET", "/channels/c1/messages").size();

        time.advanceTo(at("Europe/Moscow", {2026, 12, 6}, {0, 0, 1}));
        QCOMPARE(dayLabel(), QStringLiteral("Вчера"));
        QVERIFY(meta().startsWith(QStringLiteral("Вчера в ")));
        time.advanceTo(at("Europe/Moscow", {2026, 12, 7}, {0, 0, 1}));
        QVERIFY(dayLabel().startsWith(QStringLiteral("5 декабря")));
        QCOMPARE(f.server.requests("GET", "/channels/c1/messages").size(), loads);

        view.close();
        QCOMPARE(f.clock->pending(), 0);
    }
};

QTEST_MAIN(DayRolloverTest)
#include "tst_day_rollover.moc"
