// The message model applies each new list by diffing ids: never a reset, rows that stay
// keep their persistent indexes, and only changed rows report a change.

#include "MessageListModel.h"
#include "chattestutil.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace lumetra;
using namespace lumetra::chat;
using namespace lumetra::chat::test;

namespace {
// Fixes the zone and the current day so the rows and labels come out the same on every run.
const TimeForms kForms(QTimeZone("Europe/Moscow"), QDate(2026, 12, 13));

// Newest first; `bodies` overrides the body of some ids.
QList<MessageRow> rowsFor(const QList<int> &newestFirst, const QHash<int, QString> &bodies = {})
{
    QList<Message> messages;
    for (int id : newestFirst) {
        MsgData s;
        s.id = QString::number(id);
        // Ids divisible by 3 belong to "me", the rest to "bob"; for example, 3 and 6 are own and 4
        // and 5 are bob's.
        s.author = id % 3 ? QStringLiteral("bob") : QStringLiteral("me");
        // Each message is 10:00Z plus id minutes. A higher id is newer, and all test ids stay
        // within one day.
        s.createdAt = QDateTime(QDate(2026, 12, 5), QTime(10, 0), Qt::UTC).addSecs(id * 60).toString(Qt::ISODate);
        s.body = bodies.value(id, QStringLiteral("message %1").arg(id));
        messages.append(message(s));
    }
    DisplayInput input;
    input.userId = QStringLiteral("me");
    input.zone = kForms.zone();
    // Rows are built by the same display rules the view uses, with "me" as the current user.
    return buildRows(messages, input);
}

QList<int> idsOf(const MessageListModel &model)
{
    QList<int> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(model.data(model.index(r), MessageListModel::IdRole).toInt());
    return out;
}
} // namespace

class ModelTest : public QObject
{
    Q_OBJECT
private slots:
    void transitions_data()
    {
        QTest::addColumn<QList<int>>("from");
        QTest::addColumn<QList<int>>("to");
        QTest::newRow("newer message arrives") << QList<int>{5, 4, 3} << QList<int>{6, 5, 4, 3};
        QTest::newRow("older page added") << QList<int>{5, 4} << QList<int>{5, 4, 3, 2, 1};
        QTest::newRow("middle deleted") << QList<int>{5, 4, 3, 2} << QList<int>{5, 3, 2};
        QTest::newRow("everything replaced") << QList<int>{5, 4} << QList<int>{9, 8, 7};
        QTest::newRow("emptied") << QList<int>{5, 4} << QList<int>{};
        // Id 3 moves from last to first. The diff must express this without a reset.
        QTest::newRow("reordered") << QList<int>{5, 4, 3} << QList<int>{3, 5, 4};
        QTest::newRow("display of a neighbour changes") << QList<int>{6, 5, 4} << QList<int>{6, 4};
    }

    void transitions()
    {
        QFETCH(QList<int>, from);
        QFETCH(QList<int>, to);
        MessageListModel model(QStringLiteral("me"), false);
        // Checks each signal the model emits against its row counts and indexes during the whole
        // test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(rowsFor(from));
        QCOMPARE(idsOf(model), from);

        // Takes persistent indexes only for rows whose id survives into `to`. After the second
        // apply, each must still be valid and point at the same id.
        QList<QPersistentModelIndex> kept;
        QList<int> keptIds;
        for (int r = 0; r < model.rowCount(); ++r) {
            const int id = from.at(r);
            if (to.contains(id)) {
                kept.append(model.index(r));
                keptIds.append(id);
            }
        }
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.apply(rowsFor(to));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(idsOf(model), to);
        for (qsizetype i = 0; i < kept.size(); ++i) {
            QVERIFY(kept.at(i).isValid());
            QCOMPARE(kept.at(i).data(MessageListModel::IdRole).toInt(), keptIds.at(i));
        }
    }

    void onlyChangedRowsReportChanges()
    {
        MessageListModel model(QStringLiteral("me"), false);
        model.apply(rowsFor({5, 4, 3, 2}));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.apply(rowsFor({5, 4, 3, 2}, {{3, QStringLiteral("edited")}}));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        // Only id 3, at row 2, got a new body, so exactly one change starting at row 2 is
        // expected.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 2);
        QCOMPARE(model.data(model.index(2), MessageListModel::BodyRole).toString(), QStringLiteral("edited"));

        changed.clear();
        // Applying an identical list again must emit no change at all.
        model.apply(rowsFor({5, 4, 3, 2}, {{3, QStringLiteral("edited")}}));
        QCOMPARE(changed.count(), 0);
    }

    void newRowsArriveAsOneInsertion()
    {
        MessageListModel model(QStringLiteral("me"), false);
        model.apply(rowsFor({10, 9}));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.apply(rowsFor({10, 9, 8, 7, 6, 5}));
        QCOMPARE(inserted.count(), 1);
        // Ids 8, 7, 6 and 5 go to rows 2 to 5, reported as one insertion with first 2 and last 5.
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(inserted.first().at(2).toInt(), 5);
    }

    // Many random lists in a row: the model always ends equal to the target, through
    // structural signals only.
    void randomWalk()
    {
        MessageListModel model(QStringLiteral("me"), false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // A fixed seed makes the 200 lists the same on every run.
        QRandomGenerator random(42);
        for (int step = 0; step < 200; ++step) {
            QList<int> ids;
            for (int id = 60; id >= 1; --id) {
                // Each id from 60 down to 1 is kept with probability 2/3, still newest first.
                if (random.bounded(3) != 0)
                    ids.append(id);
            }
            // Roughly one step in five swaps the first and middle ids, forcing a reordered list.
            if (random.bounded(5) == 0 && ids.size() > 2)
                std::swap(ids[0], ids[ids.size() / 2]);
            QHash<int, QString> bodies;
            // One id gets a body unique to this step, so a row left stale from an earlier step
            // would fail the body check.
            if (!ids.isEmpty())
                bodies.insert(ids.at(int(random.bounded(int(ids.size())))), QStringLiteral("edit %1").arg(step));
            model.apply(rowsFor(ids, bodies));
            QCOMPARE(idsOf(model), ids);
            for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
                const int row = int(ids.indexOf(it.key()));
                QCOMPARE(model.data(model.index(row), MessageListModel::BodyRole).toString(), it.value());
            }
        }
        QCOMPARE(reset.count(), 0);
    }

    void rolesForActions()
    {
        MessageListModel asMember(QStringLiteral("me"), false);
        MessageListModel asModerator(QStringLiteral("me"), true);
        const QList<MessageRow> rows = rowsFor({3, 2}); // 3 is mine, 2 is bob's
        asMember.apply(rows);
        asModerator.apply(rows);
        const auto role = [](const MessageListModel &m, int row, int role) { return m.data(m.index(row), role).toBool(); };
        // A member may edit and delete only own messages. A moderator may also delete bob's
        // message but still not edit it.
        QVERIFY(role(asMember, 0, MessageListModel::CanEditRole));
        QVERIFY(role(asMember, 0, MessageListModel::CanDeleteRole));
        QVERIFY(!role(asMember, 1, MessageListModel::CanEditRole));
        QVERIFY(!role(asMember, 1, MessageListModel::CanDeleteRole));
        QVERIFY(!role(asModerator, 1, MessageListModel::CanEditRole));
        QVERIFY(role(asModerator, 1, MessageListModel::CanDeleteRole));
    }

    void replyQuote()
    {
        MsgData gone;
        gone.id = "7";
        // Both messages reply to id 3. Only id 8 carries the quoted body.
        gone.replyTo = "3";
        MsgData quoted = gone;
        quoted.id = "8";
        quoted.replyBody = "hello";
        DisplayInput input;
        input.zone = kForms.zone();
        MessageListModel model(QStringLiteral("me"), false);
        model.apply(buildRows({message(quoted), message(gone)}, input), kForms);
        QCOMPARE(model.data(model.index(0), MessageListModel::ReplyTextRole).toString(), QStringLiteral("hello"));
        // Without a quoted body the reply text falls back to "Сообщение удалено" and the row is
        // flagged as replying to a deleted message.
        QCOMPARE(model.data(model.index(1), MessageListModel::ReplyTextRole).toString(), QStringLiteral("Сообщение удалено"));
        QVERIFY(model.data(model.index(1), MessageListModel::ReplyDeletedRole).toBool());
    }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "tst_model.moc"
