// The display rules, time forms, composer counter, scroll rule and reconnect delays as
// tables of cases.

#include "DisplayRules.h"
#include "Reconnect.h"
#include "chattestutil.h"

#include <QTest>

using namespace lumetra;
using namespace lumetra::chat;
using namespace lumetra::chat::test;

// Registers the list type with Qt's metatype system so that `QTest::addColumn<QList<MsgData>>` can
// carry whole message lists as one data column.
Q_DECLARE_METATYPE(QList<lumetra::chat::test::MsgData>)

namespace {
// Local midnight in this zone falls at 21:00 UTC. The "local midnight" and "UTC midnight" rows
// depend on this: 20:59Z and 21:01Z land on different local days, while 23:58Z and 00:02Z are
// 02:58 and 03:02 on the same local day.
const QTimeZone kMoscow("Europe/Moscow"); // UTC+3 all year

// Flags of one entry: d = day divider, n = new-messages divider, g = grouped, - = none.
QString describe(const QList<DisplayEntry> &newestFirst)
{
    QStringList parts;
    // Walks from the last index back to zero because the list is newest first. The resulting
    // string therefore reads oldest to newest, the same order the table rows are written in;
    // entries [newest B, oldest A] print as "A|B".
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        const DisplayEntry &e = newestFirst.at(i);
        QString s;
        if (e.newDay)
            s += 'd';
        if (e.newMessages)
            s += 'n';
        if (e.grouped)
            s += 'g';
        // An entry with no flags still prints "-", so each message keeps its own slot between the
        // bars. Flags always come in the order d, n, g, so a message with both dividers prints
        // "dn". An empty list joins to an empty string, which the "empty list" row expects.
        parts.append(s.isEmpty() ? QStringLiteral("-") : s);
    }
    return parts.join('|');
}

// Builds one message description from Latin-1 literals. The optional fourth argument is the id
// being replied to; only the "a reply is never grouped" row sets it.
MsgData m(const char *id, const char *author, const char *time, std::optional<QString> replyTo = {})
{
    MsgData s;
    s.id = QString::fromLatin1(id);
    s.author = QString::fromLatin1(author);
    s.createdAt = QString::fromLatin1(time);
    s.replyTo = replyTo;
    return s;
}
} // namespace

class DisplayRulesTest : public QObject
{
    Q_OBJECT
private slots:
    // The zone comes from the system time-zone database. Checking it once here makes the run stop
    // early instead of computing days in an invalid zone.
    void initTestCase() { QVERIFY(kMoscow.isValid()); }

    void entries_data()
    {
        QTest::addColumn<QList<MsgData>>("oldestFirst");
        // The boundary is kept as text so that an empty value can mean "no boundary". Otherwise it
        // goes through `mid()`, and only messages with a larger id count as unread.
        QTest::addColumn<QString>("boundary"); // empty: not set
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("expected");

        using L = QList<MsgData>;
        QTest::newRow("single message opens a day") << L{m("1", "bob", "2026-12-05T10:00:00Z")} << QString() << false << "d";
        // 10:04:59 minus 10:00:00 is 299 s and still groups. The next row's 300 s does not, so the
        // grouping window ends just below 300 s.
        QTest::newRow("same author 299 s apart is grouped")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "bob", "2026-12-05T10:04:59Z")} << QString() << false << "d|g";
        QTest::newRow("same author 300 s apart is not")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "bob", "2026-12-05T10:05:00Z")} << QString() << false << "d|-";
        QTest::newRow("a reply is never grouped")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "bob", "2026-12-05T10:00:10Z", "1")} << QString() << false << "d|-";
        QTest::newRow("another author breaks the group")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "ann", "2026-12-05T10:00:10Z"), m("3", "ann", "2026-12-05T10:00:20Z")}
            << QString() << false << "d|-|g";
        // 20:59Z is 23:59 on 5 December in Moscow and 21:01Z is 00:01 on 6 December. The second
        // message therefore opens a new day, and a day divider also keeps it from grouping.
        QTest::newRow("local midnight starts a day, even 2 min apart")
            << L{m("1", "bob", "2026-12-05T20:59:00Z"), m("2", "bob", "2026-12-05T21:01:00Z")} << QString() << false << "d|d";
        QTest::newRow("UTC midnight inside one local day")
            << L{m("1", "bob", "2026-12-05T23:58:00Z"), m("2", "bob", "2026-12-06T00:02:00Z")} << QString() << false << "d|g";
        // With boundary 2, message 3 is past it but written by "me", so the divider skips it. The
        // divider lands on 4, the first other author's message past the boundary. Message 5 then
        // groups with 4.
        QTest::newRow("divider before the first other author's message past the boundary")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "bob", "2026-12-05T10:00:10Z"), m("3", "me", "2026-12-05T10:00:20Z"),
                 m("4", "bob", "2026-12-05T10:00:30Z"), m("5", "bob", "2026-12-05T10:00:40Z")}
            << "2" << false << "d|g|-|n|g";
        // Boundary 0 makes every message unread, yet both own messages are passed over. Message 3,
        // from bob, is the first that can carry the divider.
        QTest::newRow("own messages never carry the divider")
            << L{m("1", "me", "2026-12-05T10:00:00Z"), m("2", "me", "2026-12-05T10:00:10Z"), m("3", "bob", "2026-12-05T10:00:20Z")}
            << "0" << false << "d|g|n";
        // Message 2 would group with 1 (same author, 10 s apart), but carrying the divider makes
        // it print "n" without "g".
        QTest::newRow("divider breaks a group")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "bob", "2026-12-05T10:00:10Z")} << "1" << false << "d|n";
        QTest::newRow("divider and day divider together")
            << L{m("1", "bob", "2026-12-04T10:00:00Z"), m("2", "bob", "2026-12-05T10:00:00Z")} << "1" << false << "d|dn";
        // As text "10" sorts before "9". Only a numeric comparison puts 10 past boundary 9 and
        // gives it the divider.
        QTest::newRow("ids compare as numbers")
            << L{m("8", "bob", "2026-12-05T10:00:00Z"), m("10", "bob", "2026-12-05T10:00:10Z")} << "9" << false << "d|n";
        QTest::newRow("no divider while searching")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "ann", "2026-12-05T10:00:10Z")} << "0" << true << "d|-";
        QTest::newRow("no divider before the boundary is set")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "ann", "2026-12-05T10:00:10Z")} << QString() << false << "d|-";
        // The boundary equals the newest id. Since a message must be strictly past the boundary,
        // no message gets the divider.
        QTest::newRow("nothing past the boundary")
            << L{m("1", "bob", "2026-12-05T10:00:00Z"), m("2", "ann", "2026-12-05T10:00:10Z")} << "2" << false << "d|-";
        QTest::newRow("empty list") << L{} << "0" << false << "";
    }

    void entries()
    {
        QFETCH(QList<MsgData>, oldestFirst);
        QFETCH(QString, boundary);
        QFETCH(bool, search);
        QFETCH(QString, expected);
        QList<Message> newestFirst;
        // Prepending turns the oldest-first table into the newest-first list that `computeDisplay`
        // takes. `describe` then reverses it back.
        for (const MsgData &s : oldestFirst)
            newestFirst.prepend(message(s));
        DisplayInput input;
        // Only authors equal to this id count as own messages, which the divider rule skips.
        input.userId = QStringLiteral("me");
        if (!boundary.isEmpty())
            input.unreadBoundary = mid(boundary);
        input.searchActive = search;
        input.zone = kMoscow;
        QCOMPARE(describe(computeDisplay(newestFirst, input)), expected);
    }

    // Local days across daylight-saving changes and around local midnights agree with a
    // plain conversion of every instant.
    void localDaysAcrossTransitions_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("New York") << QByteArray("America/New_York");
        QTest::newRow("Lord Howe (30 min shift)") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("UTC") << QByteArray("UTC");
    }

    void localDaysAcrossTransitions()
    {
        QFETCH(QByteArray, zone);
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        QList<Message> newestFirst;
        // Starts on 1 December 2025 at UTC midnight. 3000 steps of 317 minutes span about 660
        // days, so the walk crosses each zone's daylight-saving changes of a whole year and more.
        QDateTime t(QDate(2025, 12, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < 3000; ++i) {
            // 317 minutes shares no factor with the 1440 minutes of a day. Over any 1440 steps,
            // the instants therefore hit every minute of the day once, including those right
            // around local midnight.
            t = t.addSecs(3600 * 5 + 17 * 60); // walks through every hour of the day
            MsgData s;
            s.id = QString::number(i + 1);
            s.createdAt = t.toString(Qt::ISODate);
            newestFirst.prepend(message(s));
        }
        // No user or boundary is set, because only the `day` field of each entry is checked here.
        DisplayInput input;
        input.zone = tz;
        const QList<DisplayEntry> entries = computeDisplay(newestFirst, input);
        // Entries come back in the same order as the input, so entry i is compared with the direct
        // conversion of message i's instant.
        for (qsizetype i = 0; i < newestFirst.size(); ++i)
            QCOMPARE(entries.at(i).day, newestFirst.at(i).createdAt.toTimeZone(tz).date());
    }

    void timeForms_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("shortTime");
        QTest::newRow("today") << "2026-12-13T11:05:00Z" << "Сегодня" << "Сегодня в 14:05" << "14:05";
        // 21:30Z on 12 December is 00:30 on 13 December in Moscow. It counts as today even though
        // its UTC date is the day before.
        QTest::newRow("today after local midnight") << "2026-12-12T21:30:00Z" << "Сегодня" << "Сегодня в 00:30" << "00:30";
        QTest::newRow("yesterday") << "2026-12-12T06:30:00Z" << "Вчера" << "Вчера в 09:30" << "09:30";
        // 20:59Z on 11 December is 23:59 local, two local days back. It therefore gets the full
        // date instead of "Вчера".
        QTest::newRow("the day before yesterday, local") << "2026-12-11T20:59:00Z" << "11 декабря 2026 г." << "11 декабря 2026 г., 23:59" << "23:59";
        QTest::newRow("earlier") << "2026-12-05T11:05:00Z" << "5 декабря 2026 г." << "5 декабря 2026 г., 14:05" << "14:05";
        // The +03:00 offset equals Moscow's, so the wall time 05:07 passes through unchanged.
        QTest::newRow("another year") << "2025-03-01T05:07:00+03:00" << "1 марта 2025 г." << "1 марта 2025 г., 05:07" << "05:07";
    }

    void timeForms()
    {
        QFETCH(QString, when);
        QFETCH(QString, day);
        QFETCH(QString, meta);
        QFETCH(QString, shortTime);
        // "Today" is pinned to 13 December 2026 in Moscow, so the labels do not depend on when the
        // test runs.
        const TimeForms forms(kMoscow, QDate(2026, 12, 13));
        const QDateTime t = at(when);
        QCOMPARE(forms.dayLabel(forms.dayOf(t)), day);
        QCOMPARE(forms.metaForm(t), meta);
        QCOMPARE(forms.shortTime(t), shortTime);
    }

    void fullForm()
    {
        const TimeForms forms(kMoscow, QDate(2026, 12, 13));
        QCOMPARE(forms.fullForm(at("2026-12-05T11:05:00Z")), QStringLiteral("суббота, 5 декабря 2026 г. 14:05"));
    }

    void counter_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("error");
        // The four rows fit a limit of 2000 with remaining = 2000 − length. The counter is hidden
        // up to 1800 (200 left), shown from 1801 (199 left), and an error at 2000 (0 left). At
        // 1999 it is visible with 1 left but no error.
        QTest::newRow("1800 hides it") << QString(1800, 'a') << false << 200 << false;
        QTest::newRow("1801 shows 199") << QString(1801, 'a') << true << 199 << false;
        QTest::newRow("1999 warns") << QString(1999, 'a') << true << 1 << false;
        QTest::newRow("2000 is an error") << QString(2000, 'a') << true << 0 << true;
        // This emoji takes two UTF-16 code units in a QString, so 900 of them measure 1800. The
        // counter therefore counts QString units, not characters: 901 emoji give 1802 and 198
        // left.
        QTest::newRow("900 emoji are 1800 units") << QString("😀").repeated(900) << false << 200 << false;
        QTest::newRow("901 emoji are 1802 units") << QString("😀").repeated(901) << true << 198 << false;
    }

    void counter()
    {
        QFETCH(QString, draft);
        const ComposerCounter c = composerCounter(draft);
        QTEST(c.visible, "visible");
        QTEST(c.remaining, "remaining");
        QTEST(c.error, "error");
    }

    void scroll_data()
    {
        QTest::addColumn<bool>("searchChanged");
        QTest::addColumn<bool>("searchActive");
        QTest::addColumn<bool>("previousEmpty");
        QTest::addColumn<bool>("olderAdded");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("newContentHeight");
        QTest::addColumn<double>("expected"); // -1: leave alone
        // Before every change: content 1000 high, viewport 400 high.
        QTest::newRow("search started: top") << true << true << false << false << 300.0 << 1500.0 << 0.0;
        // Clearing a search goes to the new bottom: 1500 − 400 = 1100.
        QTest::newRow("search cleared: bottom") << true << false << false << false << 0.0 << 1500.0 << 1100.0;
        // Both a search change and an older page are flagged. The result is 0, so the search
        // change takes precedence.
        QTest::newRow("search change beats older pages") << true << true << false << true << 300.0 << 1500.0 << 0.0;
        // An older page adds 1600 − 1000 = 600 px above the view. Shifting the offset from 100 to
        // 700 keeps the same messages on screen.
        QTest::newRow("older page keeps the content in place") << false << false << false << true << 100.0 << 1600.0 << 700.0;
        // The first list goes to its bottom: 900 − 400 = 500.
        QTest::newRow("first list: bottom") << false << false << true << false << 0.0 << 900.0 << 500.0;
        // The old bottom was 1000 − 400 = 600. The view follows to the new bottom, 1200 − 400 =
        // 800.
        QTest::newRow("at the bottom: follow") << false << false << false << false << 600.0 << 1200.0 << 800.0;
        // 600 − 537 = 63 px from the bottom still counts as at the bottom. At 64 px (next row) the
        // offset is left alone.
        QTest::newRow("63 px up: follow") << false << false << false << false << 537.0 << 1200.0 << 800.0;
        QTest::newRow("64 px up: stay") << false << false << false << false << 536.0 << 1200.0 << -1.0;
        QTest::newRow("far up: stay") << false << false << false << false << 0.0 << 1200.0 << -1.0;
        // 300 − 400 is negative, so the bottom offset is clamped to 0.
        QTest::newRow("content shorter than the viewport") << false << false << true << false << 0.0 << 300.0 << 0.0;
    }

    void scroll()
    {
        QFETCH(bool, searchChanged);
        QFETCH(bool, searchActive);
        QFETCH(bool, previousEmpty);
        QFETCH(bool, olderAdded);
        QFETCH(double, offset);
        QFETCH(double, newContentHeight);
        QFETCH(double, expected);
        const ListChange change{searchChanged, searchActive, previousEmpty, olderAdded};
        // The braces pass the current offset, the old content height 1000 and the viewport height
        // 400 described above.
        const auto target = scrollAfterChange(change, {offset, 1000, 400}, newContentHeight);
        // No target maps to −1, the table's "leave alone" value.
        QCOMPARE(target.value_or(-1.0), expected);
    }

    void olderAdded_data()
    {
        QTest::addColumn<QStringList>("previous");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<bool>("expected");
        // 2 and 1 follow the previous oldest id 3, so an older page was added.
        QTest::newRow("older page appended") << QStringList{"5", "4", "3"} << QStringList{"5", "4", "3", "2", "1"} << true;
        QTest::newRow("newer message only") << QStringList{"5", "4", "3"} << QStringList{"6", "5", "4", "3"} << false;
        // A newer message at the front does not hide older ones appended at the end; the result is
        // still true.
        QTest::newRow("newer and older") << QStringList{"5", "4"} << QStringList{"6", "5", "4", "3"} << true;
        QTest::newRow("oldest deleted") << QStringList{"5", "4", "3"} << QStringList{"5", "4"} << false;
        QTest::newRow("all replaced") << QStringList{"5", "4", "3"} << QStringList{"9", "8"} << false;
        // An empty previous list gives false, so a first load is not taken for an older page.
        QTest::newRow("was empty") << QStringList{} << QStringList{"2", "1"} << false;
    }

    void olderAdded()
    {
        QFETCH(QStringList, previous);
        QFETCH(QStringList, current);
        const auto ids = [](const QStringList &texts) {
            QList<MessageId> out;
            for (const QString &t : texts)
                out.append(mid(t));
            return out;
        };
        QTEST(olderMessagesAdded(ids(previous), ids(current)), "expected");
    }

    void reconnectDelays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("base");
        // The base doubles from 500 ms: 500·2⁴ = 8000 at attempt 4. 500·2⁵ = 16000 would exceed
        // the 15000 ms cap, so attempt 5 and beyond stay at 15000.
        QTest::newRow("0") << 0 << 500;
        QTest::newRow("1") << 1 << 1000;
        QTest::newRow("2") << 2 << 2000;
        QTest::newRow("3") << 3 << 4000;
        QTest::newRow("4") << 4 << 8000;
        QTest::newRow("5 capped") << 5 << 15000;
        QTest::newRow("40 capped") << 40 << 15000;
    }

    void reconnectDelays()
    {
        QFETCH(int, attempt);
        QFETCH(int, base);
        QCOMPARE(reconnectBaseDelayMs(attempt), base);
        // The three checks fit a delay of base × (0.7 + 0.3 × jitter), truncated to int. A jitter
        // of 0 gives 70% of the base and 0.5 gives 85%.
        QCOMPARE(reconnectDelayMs(attempt, 0.0), int(base * 0.7));
        QCOMPARE(reconnectDelayMs(attempt, 0.5), int(base * 0.85));
        // The largest double below 1 brings the delay close to the base but never to it.
        // Truncation keeps it within 1 ms below.
        const int high = reconnectDelayMs(attempt, std::nextafter(1.0, 0.0));
        QVERIFY(high < base);
        QVERIFY(high >= base - 1);
    }
};

QTEST_GUILESS_MAIN(DisplayRulesTest)
#include "tst_display_rules.moc"
