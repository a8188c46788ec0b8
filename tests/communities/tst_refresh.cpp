// Keeping the selected community current: the fixed-rate refresh with its busy and
// stale-answer rules and the 404 reload, the new-message notification and its
// conditions, and the voice presence loop. Timers run on a virtual clock.

#include "WorkspaceFixture.h"

#include <QSignalSpy>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Reads the channel ids through the tree model's IdRole, row by row, as the sidebar sees them.
QStringList treeIds(Communities &v)
{
    QStringList out;
    auto *m = v.channelTree();
    for (int i = 0; i < m->rowCount(); ++i)
        out << m->index(i, 0).data(ChannelTreeModel::IdRole).toString();
    return out;
}

// Holds the answers of one route until the test releases them.
struct Held
{
    // Responders of requests that are still open, in arrival order.
    QList<Responder> waiting;
    void hold(HttpTestServer &server, const QByteArray &method, const QString &route)
    {
        // Replaces the route's answer with a handler that keeps each responder instead of
        // replying, so the client's request stays open until release.
        server.handle(method, route, [this](const RecordedRequest &, Responder r) { waiting << r; });
    }
    // Answers every held request with the same reply, then forgets them, so a later release
    // answers nothing twice.
    void release(const CannedReply &reply)
    {
        for (const Responder &r : std::as_const(waiting))
            r.reply(reply);
        waiting.clear();
    }
};

// Two communities the user owns: c1 with text channels a and b, and c2 with x. The tests expect c1
// to be selected after the first load.
void serveTwo(Workspace &w)
{
    w.serveCommunities({community("c1", "One", "owner"), community("c2", "Two", "owner")});
    w.serveCommunity("c1", {channel("a", "a", "text"), channel("b", "b", "text")}, {member("me", "Me", "owner")});
    w.serveCommunity("c2", {channel("x", "x", "text")}, {member("me", "Me", "owner")});
}

} // namespace

class RefreshTest : public QObject
{
    Q_OBJECT

private slots:
    // One notification with the number of read channels that turned unread, and only
    // under all four conditions.
    void notification_data()
    {
        QTest::addColumn<QJsonArray>("before");
        QTest::addColumn<QJsonArray>("after");
        QTest::addColumn<bool>("hostPresent");
        QTest::addColumn<bool>("preference");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QStringList>("shown");

        // In "read", a and b are read and c is already unread. In "twoTurned", a and b turn
        // unread, giving the count 2.
        const QJsonArray read{channel("a", "a", "text"), channel("b", "b", "text"), channel("c", "c", "text", {}, 0, true)};
        const QJsonArray twoTurned{channel("a", "a", "text", {}, 0, true), channel("b", "b", "text", {}, 0, true),
                                   channel("c", "c", "text", {}, 0, true)};
        // The same list as "read": c was unread before, so nothing turns unread and no
        // notification is due.
        const QJsonArray alreadyUnread{channel("a", "a", "text"), channel("b", "b", "text"), channel("c", "c", "text", {}, 0, true)};
        // d arrives unread but is new, so it does not count as a read channel turning unread.
        const QJsonArray newUnread{channel("a", "a", "text"), channel("b", "b", "text"), channel("c", "c", "text", {}, 0, true),
                                   channel("d", "d", "text", {}, 0, true)};
        // A notification is recorded as title, a bar, and then the body carrying the count.
        const QStringList two{"Lumetra|Новые сообщения в каналах: 2"};

        QTest::newRow("two read channels turn unread") << read << twoTurned << true << true << false << true << two;
        QTest::newRow("already unread gets more") << read << alreadyUnread << true << true << false << true << QStringList{};
        QTest::newRow("a new channel arrives unread") << read << newUnread << true << true << false << true << QStringList{};
        // Each of these rows takes away exactly one of the four conditions from the first row.
        QTest::newRow("window focused") << read << twoTurned << true << true << true << true << QStringList{};
        QTest::newRow("preference off") << read << twoTurned << true << false << false << true << QStringList{};
        QTest::newRow("no host") << read << twoTurned << false << true << false << true << QStringList{};
        QTest::newRow("permission refused") << read << twoTurned << true << true << false << false << QStringList{};
    }
    void notification()
    {
        QFETCH(QJsonArray, before);
        QFETCH(QJsonArray, after);
        QFETCH(bool, hostPresent);
        QFETCH(bool, preference);
        QFETCH(bool, focused);
        QFETCH(bool, permission);
        QFETCH(QStringList, shown);

        Workspace w(hostPresent);
        w.preferences.setNotifications(preference);
        w.host.notificationsAllowed = permission;
        w.view->setWindowFocused(focused);
        w.serveCommunities({community("c1", "One", "member")});
        w.serveCommunity("c1", before, {member("me", "Me", "member")});
        QVERIFY(w.startAndSettle());
        // Opens and reads a, which every "before" list has as read already.
        w.view->clickChannel("a");
        w.view->channelRead("a");

        // Queued for the tick's channels request only; members keep their steady answer.
        w.server.enqueue("GET", "/communities/c1/channels", CannedReply::json(200, after));
        // Advancing the virtual clock by one interval fires exactly one tick.
        w.clock.advance(Communities::RefreshIntervalMs);
        // The tick's answer is in once the sidebar shows its channels and marks (the
        // channel count alone may not change).
        const auto marksShown = [&] {
            // The count alone can't show the answer is in, since "read" and "twoTurned" have the
            // same three channels.
            if (w.view->channelCount() != int(after.size()))
                return false;
            for (int i = 0; i < w.view->channelTree()->rowCount(); ++i)
                if (w.view->channelTree()->index(i, 0).data(ChannelTreeModel::UnreadRole).toBool()
                    != after.at(i).toObject().value("unread").toBool())
                    return false;
            return true;
        };
        QTRY_VERIFY(marksShown());
        // The permission query answers later, so its notification may come after the marks.
        QTest::qWait(50); // the permission query answers later
        QStringList got;
        for (const auto &n : std::as_const(w.host.notifications))
            got << n.first + "|" + n.second;
        QCOMPARE(got, shown);
        // The marks appear in the sidebar whatever the notification did.
        for (int i = 0; i < w.view->channelTree()->rowCount(); ++i) {
            const QModelIndex at = w.view->channelTree()->index(i, 0);
            QCOMPARE(at.data(ChannelTreeModel::UnreadRole).toBool(),
                     after.at(i).toObject().value("unread").toBool());
        }
    }

    void noTickWithoutCommunity()
    {
        Workspace w;
        w.serveCommunities({});
        QVERIFY(w.startAndSettle());
        w.server.clearRequests();
        // With no community selected, three intervals pass without a single request.
        w.clock.advance(3 * Communities::RefreshIntervalMs);
        QTest::qWait(30);
        QCOMPARE(w.server.requests().size(), 0);
    }

    // The tick runs at a fixed rate: one that is still waiting does not delay the next.
    void fixedRate()
    {
        Workspace w;
        serveTwo(w);
        QVERIFY(w.startAndSettle());
        Held held;
        // The first tick's channels request is held, so it is still open when the next tick is
        // due.
        held.hold(w.server, "GET", "/communities/c1/channels");
        w.server.clearRequests();
        // One millisecond short of the interval, no tick has been sent yet.
        w.clock.advance(Communities::RefreshIntervalMs - 1);
        QTest::qWait(30);
        QCOMPARE(w.count("GET", "/communities/c1/channels"), 0);
        w.clock.advance(1);
        QTRY_COMPARE(w.count("GET", "/communities/c1/channels"), 1);
        // The second tick is sent while the first still waits, so the rate does not depend on
        // answers.
        w.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(w.count("GET", "/communities/c1/channels"), 2);
        QTRY_COMPARE(w.count("GET", "/communities/c1/members"), 2); // sent beside the channels
        QCOMPARE(w.count("GET", "/communities/c1/bans"), 0); // bans are not refreshed
        // Both held requests get the same one-channel answer, and the list shrinks to 1.
        held.release(CannedReply::json(200, QJsonArray{channel("a", "a", "text")}));
        QTRY_COMPARE(w.view->channelCount(), 1);
    }

    // While an action runs a tick does nothing.
    void busySkipsTick()
    {
        Workspace w;
        serveTwo(w);
        QVERIFY(w.startAndSettle());
        Held create;
        // The creation stays unanswered, so the workspace stays busy through the tick.
        create.hold(w.server, "POST", "/communities");
        w.view->setCreateName("x");
        w.view->submitCreate();
        QTRY_COMPARE(create.waiting.size(), 1);
        QVERIFY(w.view->busy());
        w.server.clearRequests();
        w.clock.advance(Communities::RefreshIntervalMs);
        QTest::qWait(50);
        QCOMPARE(w.count("GET", "/communities/c1/channels"), 0);
        QCOMPARE(w.count("GET", "/communities/c1/members"), 0);
        // A 403 ends the action, so the workspace settles and the test can finish.
        create.release(CannedReply::error(403, "forbidden"));
        QVERIFY(w.settle());
    }

    // Answers of a tick are dropped when the community changed or an action started
    // meanwhile.
    void staleTickDropped_data()
    {
        QTest::addColumn<bool>("switchCommunity");
        QTest::newRow("community switched") << true;
        QTest::newRow("an action started") << false;
    }
    void staleTickDropped()
    {
        QFETCH(bool, switchCommunity);
        Workspace w;
        w.preferences.setNotifications(true);
        serveTwo(w);
        QVERIFY(w.startAndSettle());
        Held tick;
        tick.hold(w.server, "GET", "/communities/c1/channels");
        w.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(tick.waiting.size(), 1);
        Held action;
        if (switchCommunity) {
            // After the switch, the tick's answer for c1 belongs to a community no longer shown.
            w.view->clickCommunity("c2");
            QVERIFY(w.settle());
        } else {
            // The invite creation is held, so an action is running when the tick's answer arrives.
            action.hold(w.server, "POST", "/communities/c1/invites");
            w.view->createInvite();
            QTRY_COMPARE(action.waiting.size(), 1);
        }
        const QStringList before = treeIds(*w.view);
        // Accepted, this answer would add a channel and, with notifications on, notify about two
        // channels; the test expects neither.
        tick.release(CannedReply::json(200, QJsonArray{channel("a", "a", "text", {}, 0, true),
                                                       channel("b", "b", "text", {}, 0, true),
                                                       channel("new", "n", "text")}));
        QTest::qWait(100);
        QCOMPARE(treeIds(*w.view), before);
        QVERIFY(w.host.notifications.isEmpty());
        // Ends the held invite action, if any (in the switch case nothing is held), with a 201
        // carrying a code.
        action.release(CannedReply::json(201, QJsonObject{{"code", "c"}}));
        QVERIFY(w.settle());
    }

    // A tick sent before an action ended is void even when its answer comes after: the
    // just-created channel stays.
    void tickOlderThanAnAction()
    {
        Workspace w;
        serveTwo(w);
        QVERIFY(w.startAndSettle());
        const QJsonArray older{channel("a", "a", "text"), channel("b", "b", "text")};
        // The old list answers the tick only after 600 ms, long after the action below has
        // finished.
        w.server.enqueue("GET", "/communities/c1/channels", CannedReply::json(200, older).delayed(600));
        w.clock.advance(Communities::RefreshIntervalMs);
        // The count of 2 includes the first load's request as well as the tick's.
        QTRY_COMPARE(w.count("GET", "/communities/c1/channels"), 2);

        w.server.enqueue("POST", "/communities/c1/channels", CannedReply::noContent());
        // The steady answer, with "new", serves the reload that follows the creation.
        w.server.always("GET", "/communities/c1/channels",
                        CannedReply::json(200, QJsonArray{channel("a", "a", "text"), channel("b", "b", "text"),
                                                          channel("new", "new", "text", {}, 1)}));
        w.view->startNewChannel("text");
        w.view->setChannelName("new");
        w.view->saveChannel();
        QVERIFY(w.settle());
        QVERIFY(treeIds(*w.view).contains("new"));
        // Longer than the 600 ms delay, so the tick's stale answer has surely arrived.
        QTest::qWait(800); // the tick's late answer has arrived by now
        // On failure, the message shows the ids actually in the tree.
        QVERIFY2(treeIds(*w.view).contains("new"), qPrintable(treeIds(*w.view).join(',')));
    }

    // A 404 for the selected community reloads the list and selects the first left; a
    // 401 raises sessionExpired; anything else is silent and keeps the lists.
    void tickFailures_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<bool>("reload");
        QTest::addColumn<bool>("expired");
        QTest::newRow("404") << CannedReply::error(404, "not_found") << true << false;
        QTest::newRow("401") << CannedReply::error(401, "invalid_credentials") << false << true;
        QTest::newRow("500") << CannedReply::text(500, "x") << false << false;
        QTest::newRow("hang-up") << CannedReply::hangingUp() << false << false;
        QTest::newRow("wrong shape") << CannedReply::json(200, QJsonObject{}) << false << false;
    }
    void tickFailures()
    {
        QFETCH(CannedReply, reply);
        QFETCH(bool, reload);
        QFETCH(bool, expired);
        Workspace w;
        serveTwo(w);
        // Any session refresh the client tries is refused too, so the 401 case can't turn into a
        // success.
        w.server.always("POST", "/auth/refresh", CannedReply::error(401, "invalid_credentials"));
        QVERIFY(w.startAndSettle());
        QSignalSpy expiredSpy(w.view.get(), &Communities::sessionExpired);
        // The list now holds only c2, which is what the reload after a 404 will find.
        w.serveCommunities({community("c2", "Two", "owner")});
        // The failure is served on members; the channels still answer normally.
        w.server.always("GET", "/communities/c1/members", reply);
        w.server.clearRequests();
        w.clock.advance(Communities::RefreshIntervalMs);
        if (reload) {
            QTRY_COMPARE(w.view->selectedCommunityId(), QStringLiteral("c2"));
            QVERIFY(w.settle());
            // After the reload, the first channel of the remaining community is selected.
            QCOMPARE(w.view->selectedChannelId(), QStringLiteral("x"));
        } else {
            QTRY_VERIFY(w.count("GET", "/communities/c1/members") >= 1);
            QTest::qWait(100);
            // No list reload: only a 404 triggers one.
            QCOMPARE(w.count("GET", "/communities"), 0);
            QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c1"));
            QCOMPARE(treeIds(*w.view), (QStringList{"a", "b"}));
            QCOMPARE(w.view->memberCount(), 1);
            // An error text is allowed only in the 401 case.
            QVERIFY(w.view->errorText().isEmpty() || expired);
        }
        QCOMPARE(expiredSpy.size(), expired ? 1 : 0);
    }

    // Presence: the first poll at selection, the next 3 s after each answer, never
    // overlapping, restarted per community; a failure empties the map.
    void presenceLoop()
    {
        Workspace w;
        w.serveCommunities({community("c1", "One", "member"), community("c2", "Two", "member")});
        w.serveCommunity("c1", {channel("k", "k", "category"), channel("kv", "голос", "voice", "k"),
                                channel("kt", "t", "text", "k"), channel("kw", "другой", "voice", "k")},
                         {member("me", "Me", "member")});
        w.serveCommunity("c2", {channel("x", "x", "text")}, {member("me", "Me", "member")});
        Held poll;
        // Every c1 presence poll is held until released.
        poll.hold(w.server, "GET", "/communities/c1/voice/presence");
        w.view->start();
        // The first poll goes out with the first load, before the workspace settles.
        QTRY_COMPARE(poll.waiting.size(), 1); // at once, beside the first load
        QVERIFY(w.settle());

        // No second poll while one waits, whatever the time.
        w.clock.advance(30000);
        QTest::qWait(30);
        QCOMPARE(w.count("GET", "/communities/c1/voice/presence"), 1);

        poll.release(CannedReply::json(200, QJsonArray{presenceEntry("kv", "u1", "Ann"), presenceEntry("kv", "u2", "Bo")}));
        QTRY_COMPARE(w.view->presence().value("kv").size(), 2);
        // Entries keep the order of the answer: Bo, second there, is second here.
        QCOMPARE(w.view->presence().value("kv").at(1).displayName, QStringLiteral("Bo"));

        // Folding keeps the selected, unread and occupied children.
        w.view->toggleCategory("k");
        QCOMPARE(treeIds(*w.view), (QStringList{"k", "kv", "kt"}));

        // Timed from the answer: one millisecond short of the interval, no poll.
        w.clock.advance(Communities::PresenceIntervalMs - 1);
        QTest::qWait(30);
        QCOMPARE(w.count("GET", "/communities/c1/voice/presence"), 1);
        w.clock.advance(1);
        QTRY_COMPARE(poll.waiting.size(), 1);

        // A failure empties the map (and the folded occupied row goes).
        poll.release(CannedReply::error(401, "invalid_credentials"));
        QTRY_VERIFY(w.view->presence().isEmpty());
        QCOMPARE(treeIds(*w.view), (QStringList{"k", "kt"}));

        // Switching while a poll waits: its answer is dropped, the new map starts empty.
        w.clock.advance(Communities::PresenceIntervalMs);
        QTRY_COMPARE(poll.waiting.size(), 1);
        // The c2 poll answers 200 ms late, so the check below sees the map emptied by the switch
        // itself.
        w.server.enqueue("GET", "/communities/c2/voice/presence", CannedReply::json(200, QJsonArray{}).delayed(200));
        w.view->clickCommunity("c2");
        QVERIFY(w.view->presence().isEmpty());
        // The late c1 answer arrives after the switch and must not fill the map.
        poll.release(CannedReply::json(200, QJsonArray{presenceEntry("kv", "u1", "Ann")}));
        QTest::qWait(100);
        QVERIFY(w.view->presence().isEmpty());
        QTRY_COMPARE(w.count("GET", "/communities/c2/voice/presence"), 1);
        QVERIFY(w.settle());

        // Stopping ends the loop.
        w.view->stop();
        w.server.clearRequests();
        w.clock.advance(60000);
        QTest::qWait(30);
        QCOMPARE(w.server.requests().size(), 0);
        // After stop, no timer is left on the virtual clock.
        QCOMPARE(w.clock.pending(), 0);
    }

    // A refresh replaces the lists through the keyed models: no reset, rows kept.
    void refreshKeepsRows()
    {
        Workspace w;
        serveTwo(w);
        QVERIFY(w.startAndSettle());
        auto *tree = w.view->channelTree();
        QSignalSpy resets(tree, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removed(tree, &QAbstractItemModel::rowsRemoved);
        const QPersistentModelIndex b(tree->index(1, 0));
        // b is renamed to b2 and c is added, so the tree must report a change and an insert.
        w.server.enqueue("GET", "/communities/c1/channels",
                         CannedReply::json(200, QJsonArray{channel("a", "a", "text"), channel("b", "b2", "text"),
                                                           channel("c", "c", "text")}));
        w.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(tree->rowCount(), 3);
        QCOMPARE(resets.size(), 0);
        // The rename reaches b in place, not as a removal and a reinsertion.
        QCOMPARE(removed.size(), 0);
        // The index taken before the refresh still points at b and reads the new name.
        QVERIFY(b.isValid());
        QCOMPARE(b.data(ChannelTreeModel::NameRole).toString(), QStringLiteral("b2"));
    }
};

// The workspace runs without widgets, so a GUI-less main is enough.
QTEST_GUILESS_MAIN(RefreshTest)
#include "tst_refresh.moc"
