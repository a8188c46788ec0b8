// The channel view's controller against the scriptable server: paging, the single-load
// rule, markers, search, the composer's actions and their failures.

#include "ChannelViewFactory.h"
#include "MemoryTrim.h"
#include "viewfixture.h"

#include <QSignalSpy>

using namespace lumetra;
using namespace lumetra::chat;
using namespace lumetra::chat::test;

// Each slot builds its own ChannelFixture, so no server script, clock or view carries over from
// one test to the next. Most slots follow the same order: seed the history, open the view, then
// settle() before checking anything, because every load answers asynchronously.
class ViewTest : public QObject
{
    Q_OBJECT
private slots:
    void firstLoadShowsTheNewestPageAndMarksIt()
    {
        ChannelFixture f;
        f.seed(5);
        ChannelView &view = f.open();
        // The spy is made only after open() and still expects exactly one read, so the read signal
        // can only come once the first load has settled, not from open() itself.
        QSignalSpy read(&view, &ChannelView::read);
        // While the first load runs neither the intro nor the empty state shows.
        QVERIFY(view.loading());
        QVERIFY(!view.showEmpty());
        QVERIFY(!view.showIntro());
        // Five messages are seeded but only ids 5, 4 and 3 come back, so the first page holds
        // three and hasOlder() stays true for the remaining two.
        QVERIFY(f.settle());
        QCOMPARE(f.shownIds(), (QStringList{"5", "4", "3"}));
        QVERIFY(view.hasOlder());
        QVERIFY(!view.showIntro());
        // With no last_read in the fixture the boundary reads "0" rather than staying empty, and
        // the marker below goes to id 5, the newest shown message.
        QCOMPARE(view.unreadBoundary()->text(), QStringLiteral("0"));
        QVERIFY(QTest::qWaitFor([&] { return read.count() == 1; }));
        QCOMPARE(f.markers().size(), 1);
        QCOMPARE(f.markers().first().json().toObject().value("message_id").toString(), QStringLiteral("5"));
        QCOMPARE(view.knownReadMarker()->text(), QStringLiteral("5"));
        // last_read was null: the divider precedes the first loaded message of another author.
        QVERIFY(view.messages()->rows().last().display.newMessages);
    }

    void loadOlderFetchesOneMorePage()
    {
        ChannelFixture f;
        f.seed(8);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        // Each loadOlder() raises pageCount by one and reloads that many pages from the newest, so
        // with eight seeded messages the second call reaches the last two.
        view.loadOlder();
        QVERIFY(f.settle());
        QCOMPARE(view.pageCount(), 2);
        QCOMPARE(f.shownIds(), (QStringList{"8", "7", "6", "5", "4", "3"}));
        QVERIFY(view.lastListChange().olderAdded);
        view.loadOlder();
        QVERIFY(f.settle());
        // Eight ids over three pages (3 + 3 + 2); the third page ends the history, so hasOlder()
        // turns false and the intro row shows.
        QCOMPARE(f.shownIds().size(), 8);
        QVERIFY(!view.hasOlder());
        QVERIFY(view.showIntro());
        // Every load starts again from the newest page: 1 + 2 + 3 pages.
        const QList<RecordedRequest> pages = f.pageRequests();
        QCOMPARE(pages.size(), 6);
        QStringList befores;
        for (const RecordedRequest &r : pages)
            befores.append(QUrlQuery(r.query).queryItemValue("before"));
        // Worked trace: the first load sends no cursor; the second sends none, then "6", the
        // oldest id of its first page; the third sends none, "6", then "3", the oldest id of the
        // second page.
        QCOMPARE(befores, (QStringList{"", "", "6", "", "6", "3"}));
    }

    void requestsDuringALoadCollapseIntoOne()
    {
        ChannelFixture f;
        f.seed(4);
        // With holdPages on, page requests are recorded in heldPages and get no answer until
        // releasePages(), so the test can act while a load is in flight.
        f.holdPages = true;
        ChannelView &view = f.open();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        // Ten load() calls during the held first load only set reloadPending; the final count of
        // two page requests shows they collapse into a single follow-up.
        for (int i = 0; i < 10; ++i)
            view.load();
        QVERIFY(view.reloadPending());
        // Message 5 is added after the first request was already recorded; the shown list's first
        // id being "5" proves the follow-up load ran and was applied.
        f.history.prepend(ChannelFixture::json(5, "bob"));
        f.releasePages();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        f.releasePages();
        QVERIFY(f.settle());
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 2);
        QCOMPARE(f.shownIds().first(), QStringLiteral("5"));
    }

    // Live changes reload at most once per spacing interval, counted from the start of the
    // previous load; a change during a load gets exactly one more load; loads the user asks
    // for never wait.
    void liveChangesAreSpaced()
    {
        ChannelFixture f;
        f.seed(4);
        f.window.setVisible(false); // no read markers: only changes load here
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QCOMPARE(f.pageRequests().size(), 1);

        f.history.prepend(ChannelFixture::json(5, "bob"));
        // Two changes right after the first load: the spacing is counted from that load's start at
        // virtual time zero, so neither may load yet and both together cost one load.
        view.reloadForChange();
        view.reloadForChange();
        // One millisecond short of the interval nothing is sent; the last millisecond below
        // releases the waiting reload, which is why the count goes from one to two and not three.
        f.clock->advance(kLiveReloadSpacingMs - 1);
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 1);
        f.clock->advance(1);
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().first() == QStringLiteral("5"); }));
        QVERIFY(f.settle());
        QCOMPARE(f.pageRequests().size(), 2);

        // Once the interval is over a change loads at once; changes during that load wait
        // for the next interval and then cost one load, which shows what came meanwhile.
        f.clock->advance(kLiveReloadSpacingMs);
        // The interval has just run out, so this change loads at once and is held, and the five
        // changes that follow all land while a load is in flight.
        f.holdPages = true;
        f.history.prepend(ChannelFixture::json(6, "bob"));
        view.reloadForChange();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        for (int i = 0; i < 5; ++i)
            view.reloadForChange();
        f.releasePages();
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().first() == QStringLiteral("6"); }));
        // Message 7 arrives after the held load was shown, and holdPages is turned off so the
        // waiting reload will be answered as soon as it goes out.
        f.history.prepend(ChannelFixture::json(7, "bob"));
        f.holdPages = false;
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 3);
        // The load started inside the previous interval, so the one reload owed for the five
        // changes waits; it goes out only when the clock passes the next interval.
        QVERIFY(view.reloadPending());
        f.clock->advance(kLiveReloadSpacingMs);
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().first() == QStringLiteral("7"); }));
        QVERIFY(f.settle());
        QCOMPARE(f.pageRequests().size(), 4);

        // The user's own loads go at once, inside the interval too, and take a waiting
        // change along.
        view.reloadForChange();
        // The reload is pending because the interval since the fourth load has not passed; the
        // user's load() below is sent at once and clears it, so ten more intervals of clock time
        // add no request.
        QVERIFY(view.reloadPending());
        view.load();
        QVERIFY(QTest::qWaitFor([&] { return f.pageRequests().size() == 5; }));
        QVERIFY(f.settle());
        QVERIFY(!view.reloadPending());
        f.clock->advance(10 * kLiveReloadSpacingMs);
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 5);

        // Closing drops a waiting reload.
        view.load();
        QVERIFY(f.settle());
        view.reloadForChange();
        // close() cancels the timer for the waiting reload, leaving nothing on the virtual clock;
        // advancing afterwards still sends no sixth-plus request.
        view.close();
        QCOMPARE(f.clock->pending(), 0);
        f.clock->advance(10 * kLiveReloadSpacingMs);
        QTest::qWait(50);
        QCOMPARE(f.pageRequests().size(), 6);
    }

    // A reload for live changes leaves the controls that wait for loads alone; an older
    // page asked for meanwhile is fetched right after it.
    void liveReloadsRunUnseen()
    {
        ChannelFixture f;
        f.seed(5);
        f.window.setVisible(false);
        ChannelView &view = f.open();
        QVERIFY(QTest::qWaitFor([&] { return view.loading(); }));
        // The first load counts as one the user waits for; a live reload below sets loading() but
        // not userLoading().
        QVERIFY(view.userLoading());
        QVERIFY(f.settle());
        // Advancing by one interval lets the next reloadForChange() load at once instead of
        // waiting on the spacing timer.
        f.clock->advance(kLiveReloadSpacingMs);

        f.holdPages = true;
        view.reloadForChange();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        QVERIFY(view.loading());
        QVERIFY(!view.userLoading());
        QVERIFY(view.hasOlder());
        // loadOlder() raises pageCount to 2 right away, yet no second request appears until the
        // held live reload is released, so the older page queues behind it instead of running
        // beside it.
        view.loadOlder();
        QCOMPARE(view.pageCount(), 2);
        f.releasePages();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        // The queued older-page load is one the user asked for, so userLoading() is true while it
        // is held.
        QVERIFY(view.userLoading());
        f.holdPages = false;
        f.releasePages();
        // Five ids mean both pages arrived: three from the newest page and the two older ones.
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().size() == 5; }));
        QVERIFY(f.settle());
        QVERIFY(!view.userLoading());
    }

    // Every applied list, the first load's and a live reload's, asks for a heap trim; the
    // trims come a delay later, one for a burst.
    void appliedListsAskForAHeapTrim()
    {
        ChannelFixture f;
        f.seed(4);
        f.window.setVisible(false);
        int trims = 0;
        // The trim runs on the fixture's virtual clock with a 1000 ms delay and counts its calls,
        // so the test decides exactly when trims happen.
        MemoryTrim trim(*f.clock, [&] { ++trims; }, 1000);
        ChannelView &view = f.open(Role::Member, [&](ChannelViewOptions &o) { o.trim = &trim; });
        // Nothing is asked for before a list is applied; settle() below applies the first load's
        // list and only then is a trim pending.
        QVERIFY(!trim.pending());
        QVERIFY(f.settle());
        QVERIFY(trim.pending());
        f.clock->advance(1000);
        QCOMPARE(trims, 1);

        f.history.prepend(ChannelFixture::json(5, "bob"));
        view.reloadForChange();
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().first() == QStringLiteral("5"); }));
        // Advancing one interval lets the second change load without waiting on the spacing timer.
        f.clock->advance(kLiveReloadSpacingMs);
        f.history.prepend(ChannelFixture::json(6, "bob"));
        view.reloadForChange();
        QVERIFY(QTest::qWaitFor([&] { return f.shownIds().first() == QStringLiteral("6"); }));
        QVERIFY(f.settle());
        // Both live lists were applied before the 1000 ms delay ran out, so they share the one
        // trim that fires when the clock is advanced below.
        QCOMPARE(trims, 1);
        f.clock->advance(1000);
        QCOMPARE(trims, 2);
    }

    void repeatedIdsKeepTheNewerPagesCopy()
    {
        ChannelFixture f;
        const QString route = QStringLiteral("/channels/c1/messages");
        // Builds a canned page: one record per id with the given body, plus the next cursor, or
        // none to mark the end of the history.
        const auto page = [](QList<int> ids, const QString &body, std::optional<QString> next) {
            QJsonArray out;
            for (int id : ids)
                out.append(ChannelFixture::json(id, "bob", body));
            return CannedReply::json(200, pageJson(out, next));
        };
        // Enqueued replies are served in order to GETs on the route, replacing the seeded history
        // for this test.
        f.server.enqueue("GET", route, page({5, 4, 3}, "first", "3"));
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        // loadOlder() reloads from the newest page, so two GETs follow: the newest page again,
        // then the older one, and id 3 appears in both.
        f.server.enqueue("GET", route, page({5, 4, 3}, "newer", "3"));
        f.server.enqueue("GET", route, page({3, 2}, "older", std::nullopt));
        view.loadOlder();
        QVERIFY(f.settle());
        QCOMPARE(f.shownIds(), (QStringList{"5", "4", "3", "2"}));
        // Row 2 is id 3: its body is "newer", the copy from the newer page, and the older page's
        // repeat of it was dropped.
        QCOMPARE(view.messages()->rows().at(2).message.body, QStringLiteral("newer"));
        QCOMPARE(view.messages()->rows().at(3).message.body, QStringLiteral("older"));
    }

    void unreadBoundaryIsSetOnce()
    {
        ChannelFixture f;
        // Every seeded message is by bob, so none counts as the user's own and the divider depends
        // only on the boundary.
        f.seed(4, "bob");
        f.lastRead = "2";
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QCOMPARE(view.unreadBoundary()->text(), QStringLiteral("2"));
        QVERIFY(QTest::qWaitFor([&] { return f.markers().size() == 1; }));
        // The server now reports message 4 as read, but the reload keeps the boundary at "2": it
        // is taken from the first load only.
        f.lastRead = "4";
        view.load();
        QVERIFY(f.settle());
        QCOMPARE(view.unreadBoundary()->text(), QStringLiteral("2"));
        // The divider stays at message 3, the first one past the boundary.
        const auto rows = view.messages()->rows();
        // Rows run newest first (4, 3, 2, 1), so index 1 is message 3, the first past boundary 2.
        QCOMPARE(rows.at(1).message.id.text(), QStringLiteral("3"));
        QVERIFY(rows.at(1).display.newMessages);
        QVERIFY(!rows.at(0).display.newMessages);
    }

    void searchUsesItsOwnPagesAndNoMarker()
    {
        ChannelFixture f;
        f.seed(3);
        f.history.prepend(ChannelFixture::json(4, "bob", "hello world"));
        // last_read equals the newest id, so the first load has nothing new to mark and the marker
        // count starts at zero.
        f.lastRead = "4";
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        view.loadOlder();
        QVERIFY(f.settle());
        f.history.prepend(ChannelFixture::json(6, "ann", "hello again"));
        // The input is trimmed before the search: the query sent and activeSearch() are both
        // "hello".
        view.setSearchInput(QStringLiteral("  hello "));
        view.submitSearch();
        // Submitting a search drops back to one page at once, discarding the older page loaded
        // just before.
        QCOMPARE(view.pageCount(), 1);
        QVERIFY(f.settle());
        QCOMPARE(view.activeSearch(), QStringLiteral("hello"));
        QCOMPARE(QUrlQuery(f.pageRequests().last().query).queryItemValue("q"), QStringLiteral("hello"));
        // Only 6 and 4 contain the query, and 6, added after the last load, is found because the
        // search fetches its own pages.
        QCOMPARE(f.shownIds(), (QStringList{"6", "4"}));
        QVERIFY(view.lastListChange().searchChanged);
        QVERIFY(view.lastListChange().searchActive);
        for (const MessageRow &row : view.messages()->rows())
            QVERIFY(!row.display.newMessages);
        // Newer messages while searching, the window shown again: still no marker.
        f.window.setVisible(false);
        f.window.setVisible(true);
        QTest::qWait(50);
        QCOMPARE(f.markers().size(), 0);

        view.clearSearch();
        QVERIFY(f.settle());
        QCOMPARE(view.searchInput(), QString());
        QVERIFY(view.lastListChange().searchChanged);
        QVERIFY(!view.lastListChange().searchActive);
        // After the search is cleared the normal list loads and message 6, newer than last_read 4
        // but never marked during the search, gets its marker.
        QVERIFY(QTest::qWaitFor([&] { return f.markers().size() == 1; }));
        QCOMPARE(f.markers().first().json().toObject().value("message_id").toString(), QStringLiteral("6"));
    }

    void readMarkerWaitsForTheWindow()
    {
        ChannelFixture f;
        f.seed(9);
        // last_read is the newest id, so the first load sends no marker even though the window is
        // hidden anyway.
        f.lastRead = "9";
        f.window.setVisible(false);
        ChannelView &view = f.open();
        QSignalSpy read(&view, &ChannelView::read);
        QVERIFY(f.settle());
        // Newer messages arrive while hidden: loaded, not marked.
        f.history.prepend(ChannelFixture::json(10, "bob"));
        view.load();
        QVERIFY(f.settle());
        QTest::qWait(50);
        QCOMPARE(f.markers().size(), 0);
        // Showing the window is what sends the marker held back for message 10.
        f.window.setVisible(true);
        QVERIFY(QTest::qWaitFor([&] { return read.count() == 1; }));
        // "10" > "9" as numbers.
        QCOMPARE(f.markers().first().json().toObject().value("message_id").toString(), QStringLiteral("10"));
        // Nothing newer: hiding and showing again sends nothing.
        f.window.setVisible(false);
        f.window.setVisible(true);
        QTest::qWait(50);
        QCOMPARE(f.markers().size(), 1);
    }

    void failedSendKeepsItsClientMessageId()
    {
        ChannelFixture f;
        f.seed(2);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        const QString route = QStringLiteral("/channels/c1/messages");
        // Four failures are queued before the one success, so the first four sends fail and the
        // fifth succeeds.
        f.server.enqueue("POST", route, CannedReply::error(500, "internal"));
        f.server.enqueue("POST", route, CannedReply::error(500, "internal"));
        f.server.enqueue("POST", route, CannedReply::error(500, "internal"));
        f.server.enqueue("POST", route, CannedReply::error(500, "internal"));
        f.server.enqueue("POST", route, CannedReply::json(201, ChannelFixture::json(3, "me", "hi!")));
        QSignalSpy focus(&view, &ChannelView::focusComposer);
        // Each send must turn busy() on at once, then wait for its own POST to be recorded and for
        // any following load to settle.
        const auto sendAndWait = [&](int expected) {
            view.send();
            QVERIFY(view.busy());
            QVERIFY(QTest::qWaitFor([&] { return f.server.requests("POST", route).size() == expected; }));
            QVERIFY(f.settle());
        };
        const auto idOf = [&](int i) {
            return f.server.requests("POST", route).at(i).json().toObject().value("client_message_id").toString();
        };
        view.setDraft(QStringLiteral("  hi  "));
        sendAndWait(1);
        // A failed send shows an error, keeps the draft exactly as typed with its spaces, and asks
        // for composer focus once.
        QVERIFY(!view.errorText().isEmpty());
        QCOMPARE(view.draft(), QStringLiteral("  hi  "));
        QCOMPARE(focus.count(), 1);
        sendAndWait(2);
        // Resending the same text to the same target reuses the client_message_id, so the server
        // can treat it as the same message; the body sent is trimmed to "hi".
        QCOMPARE(idOf(1), idOf(0));
        QCOMPARE(f.server.requests("POST", route).at(1).json().toObject().value("body").toString(), QStringLiteral("hi"));
        // Another text: a new id.
        view.setDraft(QStringLiteral("hi!"));
        sendAndWait(3);
        QVERIFY(idOf(2) != idOf(1));
        // The same text to another reply target: a new id again.
        view.startReply(QStringLiteral("2"));
        sendAndWait(4);
        QVERIFY(idOf(3) != idOf(2));
        QCOMPARE(f.server.requests("POST", route).at(3).json().toObject().value("reply_to").toString(), QStringLiteral("2"));
        // The id is a random (version 4) UUID.
        QVERIFY(QUuid::fromString(idOf(3)).version() == QUuid::Random);
        // Success clears the composer and loads.
        const qsizetype loadsBefore = f.pageRequests().size();
        sendAndWait(5);
        // The fifth send changes neither text nor reply target, so it keeps the fourth's id; on
        // 201 the draft, reply and pending id are cleared and one page load follows.
        QCOMPARE(idOf(4), idOf(3));
        QCOMPARE(view.draft(), QString());
        QVERIFY(!view.replying());
        QCOMPARE(view.pendingClientMessageId(), QString());
        QCOMPARE(f.pageRequests().size(), loadsBefore + 1);
        QCOMPARE(view.errorText(), QString());
    }

    void busyLastsThroughTheFollowingLoad()
    {
        ChannelFixture f;
        f.seed(2);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        f.server.always("POST", QStringLiteral("/channels/c1/messages"), CannedReply::json(201, ChannelFixture::json(3, "me")));
        // Page loads are held so the load that follows the successful send cannot finish while
        // busy() is checked.
        f.holdPages = true;
        view.setDraft(QStringLiteral("x"));
        view.send();
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        QVERIFY(view.busy());
        QVERIFY(!view.canSend());
        // Message 3 is put into the history before the held page is released, so the load that
        // ends busy() shows it first.
        f.history.prepend(ChannelFixture::json(3, "me"));
        f.releasePages();
        QVERIFY(QTest::qWaitFor([&] { return !view.busy(); }));
        QCOMPARE(f.shownIds().first(), QStringLiteral("3"));
    }

    void editingAndKeys()
    {
        ChannelFixture f;
        f.seed(4);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        // Up arrow with no own message loaded: nothing.
        QVERIFY(!view.composerKey(Qt::Key_Up, Qt::NoModifier, false));
        QVERIFY(!view.editing());

        // Prepending 6 and then 5 leaves 5 in front; the descending sort by id restores the order
        // with 6 first.
        f.history.prepend(ChannelFixture::json(6, "bob"));
        f.history.prepend(ChannelFixture::json(5, "me", "first take"));
        std::sort(f.history.begin(), f.history.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return mid(a.value("id").toString()) > mid(b.value("id").toString());
        });
        view.load();
        QVERIFY(f.settle());
        // Not own: no editing.
        view.startEdit(QStringLiteral("6"));
        QVERIFY(!view.editing());
        // With an empty draft, Up starts editing the newest own message, 5, and puts its text in
        // the draft.
        QVERIFY(view.composerKey(Qt::Key_Up, Qt::NoModifier, false));
        QVERIFY(view.editing());
        QCOMPARE(view.draft(), QStringLiteral("first take"));
        // Up with a draft goes to the text.
        QVERIFY(!view.composerKey(Qt::Key_Up, Qt::NoModifier, false));
        // Shift+Enter and Enter while composing are line breaks / the input method's.
        QVERIFY(!view.composerKey(Qt::Key_Return, Qt::ShiftModifier, false));
        QVERIFY(!view.composerKey(Qt::Key_Return, Qt::NoModifier, true));
        // No PATCH was sent: neither Shift+Return nor Return during input-method composition
        // submits the edit.
        QCOMPARE(f.server.requests("PATCH", "/channels/c1/messages/5").size(), 0);

        f.server.always("PATCH", QStringLiteral("/channels/c1/messages/5"), CannedReply::json(200, ChannelFixture::json(5, "me", "second")));
        view.setDraft(QStringLiteral("second "));
        // Plain Return submits the edit; the PATCH body is the trimmed "second", and success ends
        // editing and clears the draft.
        QVERIFY(view.composerKey(Qt::Key_Return, Qt::NoModifier, false));
        QVERIFY(QTest::qWaitFor([&] { return f.server.requests("PATCH", "/channels/c1/messages/5").size() == 1; }));
        QVERIFY(f.settle());
        QCOMPARE(f.server.requests("PATCH", "/channels/c1/messages/5").first().json().toObject().value("body").toString(),
                 QStringLiteral("second"));
        QVERIFY(!view.editing());
        QCOMPARE(view.draft(), QString());

        // Escape cancels a reply, draft included; without a target it is not handled.
        view.startReply(QStringLiteral("6"));
        view.setDraft(QStringLiteral("draft"));
        QVERIFY(view.composerKey(Qt::Key_Escape, Qt::NoModifier, false));
        QVERIFY(!view.replying());
        QCOMPARE(view.draft(), QString());
        QVERIFY(!view.composerKey(Qt::Key_Escape, Qt::NoModifier, false));
    }

    // Keys on a message of the history: what each does on an own message, on another
    // member's, and what it leaves to the view.
    void messageKeys_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("outcome");
        const int none = Qt::NoModifier;
        QTest::newRow("R answers") << "6" << int(Qt::Key_R) << none << true << "replying";
        QTest::newRow("К answers (Russian layout)") << "6" << 0x041A << none << true << "replying";
        QTest::newRow("E edits an own message") << "5" << int(Qt::Key_E) << none << true << "editing";
        QTest::newRow("У edits (Russian layout)") << "5" << 0x0423 << none << true << "editing";
        QTest::newRow("E on another's message") << "6" << int(Qt::Key_E) << none << false << "";
        QTest::newRow("Delete on an own message") << "5" << int(Qt::Key_Delete) << none << true << "asked";
        QTest::newRow("Delete on another's message") << "6" << int(Qt::Key_Delete) << none << false << "";
        QTest::newRow("+ opens the reactions") << "6" << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << true << "picker";
        // With Ctrl the same key is left unhandled, so it stays free for shortcuts.
        QTest::newRow("Ctrl+R is a shortcut") << "6" << int(Qt::Key_R) << int(Qt::ControlModifier) << false << "";
        QTest::newRow("arrows are the view's") << "6" << int(Qt::Key_Up) << none << false << "";
        // An id not in the loaded list is not handled.
        QTest::newRow("unknown message") << "99" << int(Qt::Key_R) << none << false << "";
    }
    void messageKeys()
    {
        QFETCH(QString, id);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, handled);
        QFETCH(QString, outcome);
        ChannelFixture f;
        f.seed(4);
        f.history.prepend(ChannelFixture::json(5, "me", "mine"));
        f.history.prepend(ChannelFixture::json(6, "bob", "his"));
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        // Declining keeps Delete at recording the question, so no request is sent and the outcome
        // is "asked".
        f.confirmation.accept = false;
        QCOMPARE(view.messageKey(id, key, modifiers), handled);
        QCOMPARE(view.replying(), outcome == "replying");
        QCOMPARE(view.editing(), outcome == "editing");
        QCOMPARE(f.confirmation.questions.size(), outcome == "asked" ? 1 : 0);
        QCOMPARE(view.pickerMessageId(), outcome == "picker" ? id : QString());
        if (outcome == "editing")
            QCOMPARE(view.draft(), QStringLiteral("mine"));
    }

    void deleteAsksFirst()
    {
        ChannelFixture f;
        f.seed(3);
        // As a moderator the user may delete message 3, which is not their own.
        ChannelView &view = f.open(Role::Moderator);
        QVERIFY(f.settle());
        f.server.always("DELETE", QStringLiteral("/channels/c1/messages/3"), CannedReply::noContent());
        f.confirmation.accept = false;
        view.deleteMessage(QStringLiteral("3"));
        QCOMPARE(f.confirmation.questions, QStringList{QStringLiteral("Удалить сообщение?")});
        QTest::qWait(50);
        QCOMPARE(f.server.requests("DELETE", "/channels/c1/messages/3").size(), 0);

        // Deleting the message being answered cancels the reply and empties the draft.
        f.confirmation.accept = true;
        view.startReply(QStringLiteral("3"));
        view.setDraft(QStringLiteral("answer"));
        // Message 3 is removed from the history, so the reload after the deletion no longer
        // returns it and only 2 and 1 are shown.
        f.history.removeFirst();
        view.deleteMessage(QStringLiteral("3"));
        QVERIFY(QTest::qWaitFor([&] { return f.server.requests("DELETE", "/channels/c1/messages/3").size() == 1; }));
        QVERIFY(f.settle());
        QVERIFY(!view.replying());
        QCOMPARE(view.draft(), QString());
        QCOMPARE(f.shownIds(), (QStringList{"2", "1"}));
    }

    // A rename, a new topic or a new role reaches the open view: header texts and the
    // right to delete others' messages follow; another channel's record changes nothing.
    void followsChannelAndRole()
    {
        ChannelFixture f;
        f.seed(2);
        ChannelView &view = f.open(Role::Member);
        QVERIFY(f.settle());
        QSignalSpy changed(&view, &ChannelView::channelChanged);
        // Reads the delete right the list model exposes for a row, which follows the view's
        // current role.
        const auto canDelete = [&](int row) {
            return view.messages()->index(row, 0).data(MessageListModel::CanDeleteRole).toBool();
        };
        int others = -1;
        // Takes the last row by someone other than "me"; the test needs at least one such row.
        for (int i = 0; i < view.messages()->rowCount(); ++i)
            if (view.messages()->rows().at(i).message.authorId != "me")
                others = i;
        QVERIFY(others >= 0);
        QVERIFY(!canDelete(others));

        Channel renamed;
        renamed.id = QStringLiteral("c1");
        renamed.name = QStringLiteral("новости");
        renamed.description = QStringLiteral("Тема");
        // Same channel id, new role: header texts and the delete right on others' rows change
        // together and channelChanged is emitted once.
        view.update(renamed, Role::Moderator);
        QCOMPARE(view.channelName(), QStringLiteral("новости"));
        QCOMPARE(view.channelDescription(), QStringLiteral("Тема"));
        QVERIFY(view.mayModerate());
        QVERIFY(canDelete(others));
        QCOMPARE(changed.size(), 1);

        view.update(renamed, Role::Member);
        QVERIFY(!view.mayModerate());
        QVERIFY(!canDelete(others));

        Channel other = renamed;
        other.id = QStringLiteral("c2");
        other.name = QStringLiteral("чужой");
        // A record for channel c2 does not change the header, which still shows the c1 name.
        view.update(other, Role::Moderator);
        QCOMPARE(view.channelName(), QStringLiteral("новости"));
        QCOMPARE(changed.size(), 2);
    }

    // The dialog-driven confirmation: the question waits for the dialog's answer, a new
    // question declines the old one, and an answer for a closed view does nothing.
    void dialogConfirmation()
    {
        DialogConfirmation dialog;
        QStringList answers;
        auto owner = std::make_unique<QObject>();
        dialog.confirm(QStringLiteral("first?"), owner.get(), [&](bool ok) { answers.append(ok ? "first yes" : "first no"); });
        QVERIFY(dialog.pending());
        QCOMPARE(dialog.question(), QStringLiteral("first?"));
        // A second question answers the first with false at once, before its own answer comes.
        dialog.confirm(QStringLiteral("second?"), owner.get(), [&](bool ok) { answers.append(ok ? "second yes" : "second no"); });
        QCOMPARE(answers, QStringList{"first no"});
        dialog.answer(true);
        QCOMPARE(answers, (QStringList{"first no", "second yes"}));
        QVERIFY(!dialog.pending());
        dialog.confirm(QStringLiteral("third?"), owner.get(), [&](bool) { answers.append("third"); });
        // The third question's owner is destroyed, so its answer is dropped and the list of
        // answers stays at two.
        owner.reset();
        dialog.answer(true);
        QCOMPARE(answers.size(), 2);

        ChannelFixture f;
        f.seed(2);
        Channel channel;
        channel.id = QStringLiteral("c1");
        User user;
        user.id = QStringLiteral("me");
        f.history.prepend(ChannelFixture::json(3, "me"));
        // Built directly with the dialog instead of the fixture's confirmation, and start() is
        // called by hand because a new controller waits to be started.
        ChannelView view(f.client, channel, user, Role::Member, &f.window, &dialog);
        view.start();
        QVERIFY(QTest::qWaitFor([&] { return !view.loading(); }));
        f.server.always("DELETE", QStringLiteral("/channels/c1/messages/3"), CannedReply::noContent());
        // Message 3 is the user's own, so even a member is asked; no DELETE goes out until the
        // dialog answers true.
        view.deleteMessage(QStringLiteral("3"));
        QCOMPARE(dialog.question(), QStringLiteral("Удалить сообщение?"));
        QTest::qWait(50);
        QCOMPARE(f.server.requests("DELETE", "/channels/c1/messages/3").size(), 0);
        dialog.answer(true);
        QVERIFY(QTest::qWaitFor([&] { return f.server.requests("DELETE", "/channels/c1/messages/3").size() == 1; }));
    }

    // The factory hands every controller the program's services, the channel's record and
    // the user's role; the controller belongs to its owner and waits to be started.
    void factoryMakesControllers()
    {
        ChannelFixture f;
        // The factory takes the client, window, confirmation and clock once, and each create()
        // passes them on to the controller it makes.
        ChannelViewFactory factory(f.client, f.window, f.confirmation, *f.clock);
        QSignalSpy made(&factory, &ChannelViewFactory::made);
        QObject owner;
        Channel channel;
        channel.id = QStringLiteral("c1");
        channel.name = QStringLiteral("general");
        channel.description = QStringLiteral("Talk");
        ChannelView *view = factory.create(channel, QStringLiteral("me"), Role::Moderator, &owner);
        QVERIFY(view);
        QCOMPARE(view->parent(), &owner);
        QCOMPARE(view->channel(), channel);
        QCOMPARE(view->userId(), QStringLiteral("me"));
        QCOMPARE(view->rights().role, std::optional<Role>(Role::Moderator));
        QVERIFY(view->mayModerate());
        // The controller is not open yet: the owner starts it.
        QVERIFY(!view->isOpen());
        QCOMPARE(made.size(), 1);
        QCOMPARE(made.first().first().value<ChannelView *>(), view);
        // A second controller with the member role may not moderate: the role is taken per
        // create() call.
        QVERIFY(!factory.create(channel, QStringLiteral("me"), Role::Member, &owner)->mayModerate());
    }

    void memberCannotDeleteOthers()
    {
        ChannelFixture f;
        f.seed(3);
        ChannelView &view = f.open(Role::Member);
        QVERIFY(f.settle());
        // None of the seeded messages is the user's, so a member's delete is refused before any
        // question is asked.
        view.deleteMessage(QStringLiteral("3"));
        QVERIFY(f.confirmation.questions.isEmpty());
    }

    void reactionToggle_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("not mine: add") << false << true;
        QTest::newRow("mine: remove") << true << false;
    }

    void reactionToggle()
    {
        QFETCH(bool, mine);
        ChannelFixture f;
        QJsonObject m = ChannelFixture::json(1, "bob");
        // The reaction's mine flag decides the toggle: a reaction the user already gave is removed
        // (enabled false), any other is added.
        m["reactions"] = QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}, {"mine", mine}}};
        f.history = {m};
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        const QString route = QStringLiteral("/channels/c1/messages/1/reaction");
        f.server.always("POST", route, CannedReply::noContent());
        view.togglePicker(QStringLiteral("1"));
        QCOMPARE(view.pickerMessageId(), QStringLiteral("1"));
        // Picking an emoji closes the picker at once, before the POST has been answered.
        view.pickReaction(QStringLiteral("1"), QStringLiteral("👍"));
        QCOMPARE(view.pickerMessageId(), QString());
        QVERIFY(QTest::qWaitFor([&] { return f.server.requests("POST", route).size() == 1; }));
        const QJsonObject body = f.server.requests("POST", route).first().json().toObject();
        QCOMPARE(body.value("emoji").toString(), QStringLiteral("👍"));
        QTEST(body.value("enabled").toBool(), "enabled");
        QVERIFY(f.settle());
    }

    void badRecordKeepsTheList()
    {
        ChannelFixture f;
        f.seed(3);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QJsonObject broken = ChannelFixture::json(4, "bob");
        // A record without author_id makes the whole reload fail: the error is shown and the list
        // from before stays as it was.
        broken.remove("author_id");
        f.history.prepend(broken);
        view.load();
        QVERIFY(f.settle());
        QVERIFY(!view.errorText().isEmpty());
        QCOMPARE(f.shownIds(), (QStringList{"3", "2", "1"}));
        // The three seeded messages fit in one page, so there is still nothing older.
        QVERIFY(view.hasOlder() == false);
    }

    void unauthorizedLoadExpiresTheSession()
    {
        ChannelFixture f;
        // The refresh also answers 401, so the session cannot be renewed and the 401 load ends
        // with sessionExpired and an error.
        f.server.always("POST", QStringLiteral("/auth/refresh"), CannedReply::error(401, "unauthorized"));
        f.server.enqueue("GET", QStringLiteral("/channels/c1/messages"), CannedReply::error(401, "unauthorized"));
        ChannelView &view = f.open();
        QSignalSpy expired(&view, &ChannelView::sessionExpired);
        QVERIFY(QTest::qWaitFor([&] { return expired.count() == 1; }));
        QVERIFY(!view.errorText().isEmpty());
    }

    void answersAfterCloseChangeNothing()
    {
        ChannelFixture f;
        f.seed(3);
        f.holdPages = true;
        ChannelView &view = f.open();
        // Once close() has been called, the answer to the held page request changes no list, error
        // or marker.
        QSignalSpy changed(&view, &ChannelView::listChanged);
        QVERIFY(QTest::qWaitFor([&] { return f.heldPages.size() == 1; }));
        view.close();
        f.releasePages();
        QTest::qWait(100);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(view.messages()->count(), 0);
        QCOMPARE(view.errorText(), QString());
        QCOMPARE(f.markers().size(), 0);
    }

    void refusedTicketEmptiesTheList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("403") << 403 << "forbidden" << "Недостаточно прав для этого действия.";
        QTest::newRow("404") << 404 << "not_found" << "Объект недоступен или срок приглашения истёк.";
    }

    void refusedTicketEmptiesTheList()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        ChannelFixture f;
        f.seed(5);
        ChannelView &view = f.open();
        QVERIFY(f.settle());
        QVERIFY(QTest::qWaitFor([&] { return f.heldTickets.size() == 1; }));
        // A 403 or 404 on the ticket ends the socket with no retry scheduled, empties the list,
        // and shows the message for that status.
        f.heldTickets.first().reply(CannedReply::error(status, code));
        QVERIFY(QTest::qWaitFor([&] { return view.messages()->count() == 0; }));
        QVERIFY(!view.hasOlder());
        QVERIFY(view.showEmpty());
        QTEST(view.errorText(), "message");
        QCOMPARE(view.presenceText(), QStringLiteral("Подключение…"));
        QVERIFY(view.socket()->hasEnded());
        QVERIFY(f.reconnectDelays().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ViewTest)
#include "tst_view.moc"
