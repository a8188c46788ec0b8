// The workspace controller against a scriptable service: loading and selecting, the
// action runner and its errors, create and join, the pending invite, channels, leaving
// and deleting, members and moderation, invites and copying.

#include "WorkspaceFixture.h"

#include "client/error.h"

#include <QSignalSpy>

using namespace lumetra;
using namespace lumetra::test;

namespace {

const QString Code = QString(64, QLatin1Char('a'));

// Reads the id of each top-level row of the channel tree, in model order. Only rows under the root
// are walked, so the children of a category are never listed.
QStringList treeIds(Communities &v)
{
    QStringList out;
    auto *m = v.channelTree();
    for (int i = 0; i < m->rowCount(); ++i)
        out << m->index(i, 0).data(ChannelTreeModel::IdRole).toString();
    return out;
}

// Gathers the route of every recorded request with the given method, in the order the server
// logged them.
QStringList routes(const HttpTestServer &server, const QByteArray &method)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests())
        if (r.method == method)
            out << r.route;
    return out;
}

// A community "c1" (role given) with a text channel, a category holding two channels,
// and members of every role.
void serveBasic(Workspace &w, const QString &role = QStringLiteral("owner"))
{
    // c2 is served with the viewer as a plain member whatever role c1 gets, so any move to c2
    // yields a member's view.
    w.serveCommunities({community("c1", "Рейд", role, "О нас"), community("c2", "Второе", "member")});
    // Besides the viewer "me", c1 has a member of each of the four roles, so rank checks have
    // targets above, equal to and below the viewer. The last list is served as the ban list; b1 is
    // the entry the unban case lifts.
    w.serveCommunity("c1",
                     {channel("t1", "общий", "text"), channel("k", "Игры", "category", {}, 1),
                      channel("k1", "тактика", "text", "k", 0), channel("kv", "голос", "voice", "k", 1)},
                     {member("me", "Me", role), member("own", "Olga", "owner"), member("adm", "Adam", "administrator"),
                      member("mod", "Mila", "moderator"), member("mem", "Max", "member")},
                     {QJsonObject{{"id", "b1"}, {"display_name", "Bob"}}});
    // x1 is c2's only channel, so every test that moves to c2 expects x1 to become selected.
    w.serveCommunity("c2", {channel("x1", "чат", "text")}, {member("me", "Me", "member")});
}

} // namespace

// Each slot builds its own Workspace, so no server state or requests carry over between tests.
// Data-driven slots pair a _data table with a body that fetches the same columns by name.
class WorkspaceTest : public QObject
{
    Q_OBJECT

private slots:
    // The first text channel is chosen by walking the top-level items; the ban list is
    // read only for rank 2 and up.
    void firstLoad_data()
    {
        // The columns are the channels served for c1, the viewer's role, the expected selected id
        // (empty for none), and whether the ban list is fetched.
        QTest::addColumn<QJsonArray>("channels");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("bansRead");

        // The voice item comes first at top level, so the walk skips it and picks t. A member's
        // rank is under 2, so no ban read is expected.
        QTest::newRow("text first, member") << QJsonArray{channel("v", "v", "voice"), channel("t", "t", "text")}
                                            << "member" << "t" << false;
        // The walk enters category k, passes over its voice child and picks kt before it reaches
        // the top-level t. An administrator's rank reaches 2, so bans are read.
        QTest::newRow("voice, then a category with a text channel")
            << QJsonArray{channel("v", "v", "voice"), channel("k", "k", "category"), channel("kv", "kv", "voice", "k"),
                          channel("kt", "kt", "text", "k"), channel("t", "t", "text")}
            << "administrator" << "kt" << true;
        // Nothing is selectable, so both selection ids are expected empty. A moderator's rank is
        // under 2, so no ban read.
        QTest::newRow("only voice channels") << QJsonArray{channel("v", "v", "voice"), channel("w", "w", "voice")}
                                             << "moderator" << "" << false;
        // A category with no children is passed over, and the walk goes on to t.
        QTest::newRow("empty category, then text")
            << QJsonArray{channel("k", "k", "category"), channel("t", "t", "text")} << "owner" << "t" << true;
        // With no channels, nothing is selected. The owner's ban list is still read, because the
        // rank rule does not depend on the channels.
        QTest::newRow("no channels") << QJsonArray{} << "owner" << "" << true;
    }
    void firstLoad()
    {
        QFETCH(QJsonArray, channels);
        QFETCH(QString, role);
        QFETCH(QString, selected);
        QFETCH(bool, bansRead);

        Workspace w;
        // c2 is listed second. Only the first community is loaded at start, which the members
        // check for c2 below confirms.
        w.serveCommunities({community("c1", "One", role), community("c2", "Two", "owner")});
        w.serveCommunity("c1", channels, {member("me", "Me", role)});
        QVERIFY(w.startAndSettle());
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c1"));
        // On first load both ids match, since the walk only ever picks a text channel or nothing.
        QCOMPARE(w.view->selectedChannelId(), selected);
        QCOMPARE(w.view->selectedTextChannelId(), selected);
        // channelCount counts every served item, categories and voice included; the second row
        // gives 5.
        QCOMPARE(w.view->channelCount(), int(channels.size()));
        // count tallies recorded requests by method and route.
        QCOMPARE(w.count("GET", "/communities/c1/bans"), bansRead ? 1 : 0);
        QCOMPARE(w.count("GET", "/communities/c2/members"), 0);
        QVERIFY(w.view->errorText().isEmpty());
    }

    void noCommunities()
    {
        Workspace w;
        w.serveCommunities({});
        QVERIFY(w.startAndSettle());
        QVERIFY(!w.view->hasCommunity());
        // -1 is the rank reported when no community is selected.
        QCOMPARE(w.view->roleRank(), -1);
        QCOMPARE(w.view->communityModel()->rowCount(), 0);
        QVERIFY(w.view->errorText().isEmpty());
        QCOMPARE(w.count("GET", "/communities"), 1);
        // The communities list is the only request made; nothing community-specific follows an
        // empty list.
        QCOMPARE(w.server.requests().size(), 1);
        // Toggling the menu with no community leaves it closed.
        w.view->toggleMenu();
        QVERIFY(!w.view->menuOpen()); // no community, no menu
    }

    // Answers for a community that is no longer selected change nothing.
    void staleAnswersDropped()
    {
        Workspace w;
        w.serveCommunities({community("c1", "One", "owner"), community("c2", "Two", "owner")});
        // c1's members and channels answer only after 300 ms, so c1 is still loading when c2 is
        // clicked. Its bans and presence answer at once.
        w.server.always("GET", "/communities/c1/members", CannedReply::json(200, QJsonArray{member("me", "Me", "owner")}).delayed(300));
        w.server.always("GET", "/communities/c1/channels", CannedReply::json(200, QJsonArray{channel("a", "a", "text")}).delayed(300));
        w.server.always("GET", "/communities/c1/bans", CannedReply::json(200, QJsonArray{}));
        w.server.always("GET", "/communities/c1/voice/presence", CannedReply::json(200, QJsonArray{}));
        w.serveCommunity("c2", {channel("b", "b", "text")}, {member("me", "Me", "owner"), member("u", "U", "member")});
        // start() without settling, so the click below lands in the middle of c1's load.
        w.view->start();
        // The selection id is set before c1's data arrives, so this wait ends while the delayed
        // replies are still pending.
        QTRY_COMPARE(w.view->selectedCommunityId(), QStringLiteral("c1"));
        w.view->clickCommunity("c2"); // the rail stays usable while busy
        // Waits for c2's own load to finish.
        QVERIFY(w.settle());
        QTest::qWait(400); // c1's late answers have arrived by now
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c2"));
        // Had c1's late answers been applied, the tree would hold "a" and the member count would
        // be 1.
        QCOMPARE(treeIds(*w.view), QStringList{"b"});
        QCOMPARE(w.view->memberCount(), 2);
        QCOMPARE(w.view->selectedChannelId(), QStringLiteral("b"));
    }

    void clickingSelectedCommunitySendsNothing()
    {
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        // Clears the log so that only requests caused by the click are counted.
        w.server.clearRequests();
        w.view->clickCommunity("c1");
        // busy stays false right after the click, so no load was started.
        QVERIFY(!w.view->busy());
        // Leaves time for any asynchronous request to be recorded before counting.
        QTest::qWait(50);
        QCOMPARE(w.server.requests().size(), 0);
    }

    // The action runner: every failure sets the one error message; only a 401 raises
    // sessionExpired; lists keep what they held.
    void actionRunnerErrors_data()
    {
        // The reply answers c2's member fetch. An empty message means any non-empty text is
        // accepted. expired says whether sessionExpired must fire.
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expired");

        // The refresh route is also refused with 401 in the body, so the session cannot be renewed
        // and sessionExpired is expected once.
        QTest::newRow("401 after a failed refresh") << CannedReply::error(401, "invalid_credentials")
                                                    << errors::messageForCode("invalid_credentials") << true;
        QTest::newRow("403") << CannedReply::error(403, "forbidden") << errors::messageForCode("forbidden") << false;
        // Without an error code in the body, the message falls back to the one chosen by status
        // 500.
        QTest::newRow("500 without a code") << CannedReply::text(500, "boom") << errors::fallbackMessage(500) << false;
        // A 200 whose body is an object where an array is expected counts as a failure. Its
        // message is not fixed; it is only checked to be non-empty.
        QTest::newRow("wrong shape") << CannedReply::json(200, QJsonObject{{"members", QJsonArray{}}}) << QString() << false;
    }
    void actionRunnerErrors()
    {
        QFETCH(CannedReply, reply);
        QFETCH(QString, message);
        QFETCH(bool, expired);

        Workspace w;
        serveBasic(w);
        w.server.always("POST", "/auth/refresh", CannedReply::error(401, "invalid_credentials"));
        // enqueue queues this reply for a matching request, unlike the always routes that
        // serveBasic sets up.
        w.server.enqueue("GET", "/communities/c2/members", reply);
        QVERIFY(w.startAndSettle());
        // The spies are made after the first load so its busy changes and signals are not counted.
        QSignalSpy expiredSpy(w.view.get(), &Communities::sessionExpired);
        QSignalSpy busySpy(w.view.get(), &Communities::busyChanged);
        // The switch starts the load at once, so busy is already true on the next line.
        w.view->clickCommunity("c2");
        QVERIFY(w.view->busy());
        QVERIFY(w.settle());
        // Exactly two busyChanged emissions, on and then off, so a failure still ends the busy
        // state.
        QCOMPARE(busySpy.size(), 2);
        if (message.isEmpty())
            QVERIFY(!w.view->errorText().isEmpty());
        else
            QCOMPARE(w.view->errorText(), message);
        QCOMPARE(expiredSpy.size(), expired ? 1 : 0);
        // The switch emptied the lists; the failed load leaves them empty.
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c2"));
        // The switch emptied the lists before the load, and the failure does not restore c1's.
        QCOMPARE(w.view->memberCount(), 0);
        QCOMPARE(w.view->channelCount(), 0);
        // clearError empties the one shared message.
        w.view->clearError();
        QVERIFY(w.view->errorText().isEmpty());
    }

    // A reload whose answer has the wrong shape shows the error and keeps the lists.
    void wrongShapeReloadKeepsLists()
    {
        Workspace w;
        serveBasic(w, "owner");
        QVERIFY(w.startAndSettle());
        // Counts taken before the kick, to compare after the failed reload.
        const int members = w.view->memberCount();
        const int channels = w.view->channelCount();
        // The kick succeeds with 204. The member reload that follows it is answered by the
        // enqueued reply below.
        w.server.always("DELETE", "/communities/c1/members/mem", CannedReply::noContent());
        // A numeric id where a string is expected makes the member list the wrong shape.
        w.server.enqueue("GET", "/communities/c1/members",
                         CannedReply::json(200, QJsonArray{QJsonObject{{"id", 7}, {"display_name", "x"}}}));
        w.view->kick("mem");
        // Waits until the DELETE is recorded, so the settle below cannot return before the action
        // has begun.
        QTRY_COMPARE(w.count("DELETE", "/communities/c1/members/mem"), 1);
        QVERIFY(w.settle());
        QVERIFY(!w.view->errorText().isEmpty());
        // Unlike a community switch, a reload that fails keeps the lists it already held.
        QCOMPARE(w.view->memberCount(), members);
        QCOMPARE(w.view->channelCount(), channels);
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c1"));
    }

    void createCommunity()
    {
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        w.view->openDialogNamed("create");
        // A whitespace-only name fails the form check, marking createName; the POST count stays 0.
        w.view->setCreateName("   ");
        w.view->submitCreate();
        QCOMPARE(w.view->invalidField(), QStringLiteral("createName"));
        QCOMPARE(w.count("POST", "/communities"), 0);

        // A refusal keeps the dialog and the fields.
        w.server.enqueue("POST", "/communities", CannedReply::error(409, "limit_reached"));
        // The name and description are padded. The body sent is trimmed, but after a refusal the
        // field keeps its spaces, as checked below.
        w.view->setCreateName("  Новое  ");
        w.view->setCreateDescription(" описание ");
        w.view->submitCreate();
        QVERIFY(w.settle());
        // A refused create leaves the create dialog open with its error shown.
        QCOMPARE(w.view->openDialog(), QStringLiteral("create"));
        QCOMPARE(w.view->errorText(), errors::messageForCode("limit_reached"));
        QCOMPARE(w.view->createName(), QStringLiteral("  Новое  "));

        // The next POST succeeds with c3. The served list now includes c3, so the reload after
        // creation finds it.
        w.server.enqueue("POST", "/communities", CannedReply::json(201, community("c3", "Новое", "owner")));
        w.serveCommunities({community("c1", "Рейд", "owner"), community("c2", "Второе", "member"),
                            community("c3", "Новое", "owner")});
        // c3 has no channels, so no channel is selected in it.
        w.serveCommunity("c3", {}, {member("me", "Me", "owner")});
        // Resubmits with the same fields, still padded.
        w.view->submitCreate();
        QVERIFY(w.settle());
        const auto posts = w.server.requests("POST", "/communities");
        // Both fields are sent trimmed.
        QCOMPARE(posts.last().json().toObject(), (QJsonObject{{"name", "Новое"}, {"description", "описание"}}));
        // The created community becomes the selection.
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c3"));
        QCOMPARE(w.view->openDialog(), QString());
        // The create fields are emptied only on success.
        QVERIFY(w.view->createName().isEmpty() && w.view->createDescription().isEmpty());
        QVERIFY(w.view->errorText().isEmpty());
    }

    // The join field sends what was typed (trimmed), a link included; the first new
    // community is selected, or nothing changes when none is new.
    void join_data()
    {
        // typed is what the join field receives. bringsNew says whether the served list gains c9.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("bringsNew");
        QTest::newRow("code, new community") << ("  " + Code + " ") << true;
        // A link is sent as typed; no code is extracted from it. Being under 64 characters,
        // left(64) keeps it whole.
        QTest::newRow("link text is sent as typed") << QString("lumetra://invite/abc") << true;
        // The served list is unchanged, so c9 never appears and c2 stays selected.
        QTest::newRow("already a member") << Code << false;
    }
    void join()
    {
        QFETCH(QString, typed);
        QFETCH(bool, bringsNew);
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        // Moves to c2 first, so that "nothing changes" differs from the c1 chosen at start.
        w.view->clickCommunity("c2");
        QVERIFY(w.settle());
        QSignalSpy cleared(w.view.get(), &Communities::inviteCleared);
        // The join always answers with id c9, even in the already-a-member row. The selection
        // there still stays on c2, so it follows the reloaded list rather than this id.
        w.server.always("POST", "/invites/join", CannedReply::json(200, QJsonObject{{"id", "c9"}}));
        if (bringsNew) {
            // c9 is listed first and is the only id absent from the earlier list.
            w.serveCommunities({community("c9", "Новые друзья", "member"), community("c1", "Рейд", "owner"),
                                community("c2", "Второе", "member")});
            w.serveCommunity("c9", {channel("n", "n", "text")}, {member("me", "Me", "member")});
        }
        w.view->openDialogNamed("join");
        w.view->setJoinCode(typed);
        w.view->submitJoin();
        QVERIFY(w.settle());
        // The expected body takes the first 64 characters of what was typed, then trims them.
        QCOMPARE(w.server.requests("POST", "/invites/join").last().json().toObject(),
                 (QJsonObject{{"code", typed.left(64).trimmed()}}));
        QCOMPARE(w.view->selectedCommunityId(), bringsNew ? QStringLiteral("c9") : QStringLiteral("c2"));
        QCOMPARE(w.view->openDialog(), QString());
        // inviteCleared fires once on a successful join, even though no pending invite was set.
        QCOMPARE(cleared.size(), 1);
        QVERIFY(w.view->joinCode().isEmpty());
    }

    void pendingInvite()
    {
        Workspace w;
        serveBasic(w);
        // The spy is made before start, so clears during the first load would be counted too.
        QSignalSpy cleared(w.view.get(), &Communities::inviteCleared);
        // Set before start, the invite opens the join dialog after the first load, with the code
        // copied into the join field.
        w.view->setPendingInvite(Code);
        QVERIFY(w.startAndSettle());
        QCOMPARE(w.view->openDialog(), QStringLiteral("join"));
        QCOMPARE(w.view->joinCode(), Code);

        // Closing by other means keeps the invite and the code.
        w.view->closeDialog();
        // Closing the dialog clears neither the invite nor the field.
        QCOMPARE(w.view->pendingInvite(), Code);
        QCOMPARE(w.view->joinCode(), Code);

        // A failed join keeps both.
        w.view->openDialogNamed("join");
        // One 404 with not_found answers the next join.
        w.server.enqueue("POST", "/invites/join", CannedReply::error(404, "not_found"));
        w.view->submitJoin();
        QVERIFY(w.settle());
        QCOMPARE(w.view->openDialog(), QStringLiteral("join"));
        // A refused join leaves the join dialog open with the not_found message.
        QCOMPARE(w.view->errorText(), QStringLiteral("Объект недоступен или срок приглашения истёк."));
        QCOMPARE(w.view->pendingInvite(), Code);
        QCOMPARE(w.view->joinCode(), Code);
        // No inviteCleared is raised for a failed join.
        QCOMPARE(cleared.size(), 0);

        // Declining sends nothing.
        w.view->declineInvite();
        // Declining clears once, empties both the invite and the field, and closes the dialog.
        QCOMPARE(cleared.size(), 1);
        QVERIFY(w.view->pendingInvite().isEmpty());
        QVERIFY(w.view->joinCode().isEmpty());
        QCOMPARE(w.view->openDialog(), QString());
        // The POST count stays at the one failed join.
        QCOMPARE(w.count("POST", "/invites/join"), 1);

        // A new code while shown opens the dialog at once, closing the menu.
        w.view->setMenuOpen(true);
        // A second code of the same length, different from Code.
        const QString other = QString(64, QLatin1Char('b'));
        // While the workspace is running, a new pending invite opens the join dialog immediately
        // and closes the menu.
        w.view->setPendingInvite(other);
        QCOMPARE(w.view->openDialog(), QStringLiteral("join"));
        QCOMPARE(w.view->joinCode(), other);
        QVERIFY(!w.view->menuOpen());
    }

    // A new item lands after its siblings; changing the kind later keeps the position.
    void newChannelPosition_data()
    {
        QTest::addColumn<QJsonArray>("channels");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("position");
        // Category k is at 0, with children a at 0, b at 4 and c at 2. t is top level at 1. z's
        // parent "other" is not among the items.
        const QJsonArray mixed{channel("k", "k", "category", {}, 0), channel("a", "a", "text", "k", 0),
                               channel("b", "b", "text", "k", 4), channel("c", "c", "voice", "k", 2),
                               channel("t", "t", "text", {}, 1), channel("z", "z", "text", "other", 90)};
        // One past the highest sibling: max(0, 4, 2) + 1 = 5. z at 90 has another parent and is
        // ignored.
        QTest::newRow("text in a category: 0, 4, 2 gives 5") << mixed << "text" << "k" << "5";
        // The top-level siblings are k at 0 and t at 1, giving 2. Children of k are not siblings
        // here.
        QTest::newRow("category among top level 0 and 1 gives 2") << mixed << "category" << "" << "2";
        // A category is always top level, so the parent k is dropped and the result is still 2.
        QTest::newRow("category ignores a given parent") << mixed << "category" << "k" << "2";
        // With no siblings, the first position is 0.
        QTest::newRow("first channel of an empty community") << QJsonArray{} << "text" << "" << "0";
        // One past 2147483647 would leave the 32-bit int range, so the suggestion stays at that
        // ceiling.
        QTest::newRow("largest position stays in range")
            << QJsonArray{channel("m", "m", "text", {}, 2147483647)} << "text" << "" << "2147483647";
    }
    void newChannelPosition()
    {
        QFETCH(QJsonArray, channels);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QString, position);
        Workspace w;
        w.serveCommunities({community("c1", "One", "owner")});
        w.serveCommunity("c1", channels, {member("me", "Me", "owner")});
        QVERIFY(w.startAndSettle());
        // Opens the channel dialog with the computed position filled in as text.
        w.view->startNewChannel(kind, parent);
        QCOMPARE(w.view->openDialog(), QStringLiteral("channel"));
        QCOMPARE(w.view->channelPosition(), position);
        QCOMPARE(w.view->channelKind(), kind);
        // For a category, the parent is cleared whatever was passed.
        QCOMPARE(w.view->channelParentId(), kind == "category" ? QString() : parent);
        QCOMPARE(w.view->channelDialogTitle(), kind == "category" ? QStringLiteral("Новая категория") : QStringLiteral("Новый канал"));
        // Switching to the other kind does not recompute the position chosen when the dialog
        // opened.
        w.view->setChannelKind(kind == "category" ? "voice" : "category");
        QCOMPARE(w.view->channelPosition(), position);
    }

    // What saving the channel dialog sends.
    void saveChannel_data()
    {
        QTest::addColumn<QString>("edit");   // id to edit, empty to create
        QTest::addColumn<QString>("kind");   // kind to pick while creating
        QTest::addColumn<QString>("parent"); // parent chosen in the form
        // These are the single request expected from the save: its method, route and JSON body.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("body");

        // The position was computed when the dialog opened with no parent. Top-level k sits at 1,
        // so the value is 2, and choosing parent k later leaves it unchanged.
        QTest::newRow("new text channel in a category")
            << "" << "text" << "k" << QByteArray("POST") << "/communities/c1/channels"
            << QJsonObject{{"name", "новый"}, {"description", "о чём"}, {"kind", "text"}, {"parent_id", "k"}, {"position", 2}};
        // The form's parent k is replaced by a JSON null because the kind is category.
        QTest::newRow("a category always sends a null parent")
            << "" << "category" << "k" << QByteArray("POST") << "/communities/c1/channels"
            << QJsonObject{{"name", "новый"}, {"description", "о чём"}, {"kind", "category"}, {"parent_id", QJsonValue::Null}, {"position", 2}};
        // kv keeps kind voice even though the picker was set to text. Its own position 1 is sent.
        QTest::newRow("editing a voice channel keeps its kind")
            << "kv" << "text" << "k" << QByteArray("PATCH") << "/communities/c1/channels/kv"
            << QJsonObject{{"name", "новый"}, {"description", "о чём"}, {"kind", "voice"}, {"parent_id", "k"}, {"position", 1}};
        // An empty parent is sent as null, moving k1 to top level. Its kind stays text and its
        // position stays 0.
        QTest::newRow("editing moves a channel to top level")
            << "k1" << "voice" << "" << QByteArray("PATCH") << "/communities/c1/channels/k1"
            << QJsonObject{{"name", "новый"}, {"description", "о чём"}, {"kind", "text"}, {"parent_id", QJsonValue::Null}, {"position", 0}};
    }
    void saveChannel()
    {
        QFETCH(QString, edit);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QJsonObject, body);

        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        if (edit.isEmpty()) {
            w.view->startNewChannel("text");
            w.view->setChannelKind(kind);
        } else {
            w.view->editChannel(edit);
            QCOMPARE(w.view->channelDialogTitle(), QStringLiteral("Настройки канала"));
            w.view->setChannelKind(kind); // the picker is disabled while editing
        }
        // Padded on purpose; the expected bodies hold them trimmed.
        w.view->setChannelName("  новый ");
        w.view->setChannelDescription(" о чём ");
        w.view->setChannelParentId(parent);
        // The route answers 204, and the log is cleared so only the save's requests are counted.
        w.server.always(method, route, CannedReply::noContent());
        w.server.clearRequests();
        w.view->saveChannel();
        QVERIFY(w.settle());
        QVERIFY2(w.view->errorText().isEmpty(), qPrintable(w.view->errorText()));
        QCOMPARE(w.server.requests(method, route).size(), 1);
        QCOMPARE(w.server.requests(method, route).first().json().toObject(), body);
        // Reloaded the community, not the communities list; the form is fresh again.
        QCOMPARE(w.count("GET", "/communities/c1/channels"), 1);
        // Only the selected community is reloaded; the communities list is not read again.
        QCOMPARE(w.count("GET", "/communities"), 0);
        QCOMPARE(w.view->openDialog(), QString());
        // Both the editing id and the form fields are reset after a successful save.
        QCOMPARE(w.view->editingChannelId(), QString());
        QCOMPARE(w.view->channelName(), QString());
    }

    // The form check stops a submit before anything is sent.
    void channelFormCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("field");
        // Position 0 is valid, so only the name can be marked in this row.
        QTest::newRow("blank name") << "   " << "0" << "channelName";
        // A whitespace-only position counts as missing.
        QTest::newRow("missing position") << "n" << " " << "channelPosition";
        QTest::newRow("not whole") << "n" << "1.5" << "channelPosition";
        QTest::newRow("negative") << "n" << "-1" << "channelPosition";
        // One past 2147483647 is refused.
        QTest::newRow("above the largest") << "n" << "2147483648" << "channelPosition";
        QTest::newRow("letters") << "n" << "abc" << "channelPosition";
    }
    void channelFormCheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, position);
        QFETCH(QString, field);
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        // Opens a new text channel. Its suggested position is then overwritten by the row's text.
        w.view->startNewChannel("text");
        w.view->setChannelName(name);
        w.view->setChannelPosition(position);
        w.server.clearRequests();
        w.view->saveChannel();
        // invalidField names the field that failed, as given in the row.
        QCOMPARE(w.view->invalidField(), field);
        QVERIFY(!w.view->formCheckMessage().isEmpty());
        // The check runs before any request, so busy is never set.
        QVERIFY(!w.view->busy());
        // Leaves time for a stray request to be recorded before counting.
        QTest::qWait(30);
        QCOMPARE(w.server.requests().size(), 0);
    }

    void deleteSelectedChannel()
    {
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        // t1 was selected on first load as the first top-level text channel.
        QCOMPARE(w.view->selectedChannelId(), QStringLiteral("t1"));
        w.server.always("DELETE", "/communities/c1/channels/t1", CannedReply::noContent());

        // The confirmation answers in queued order; this single false makes the first question a
        // Cancel.
        w.confirmation.answers = {false};
        // deleteChannel acts on the channel being edited, so the dialog is opened for t1 first.
        w.view->editChannel("t1");
        w.view->deleteChannel();
        QTest::qWait(30);
        // After Cancel nothing is sent, and the channel dialog stays open.
        QCOMPARE(w.count("DELETE", "/communities/c1/channels/t1"), 0);
        QCOMPARE(w.view->openDialog(), QStringLiteral("channel"));

        // With the one queued refusal used up, this second ask leads to the DELETE.
        w.view->deleteChannel();
        QTRY_COMPARE(w.count("DELETE", "/communities/c1/channels/t1"), 1);
        QVERIFY(w.settle());
        // questions records every question asked; the last one is the delete wording.
        QCOMPARE(w.confirmation.questions.last(),
                 QStringLiteral("Удалить канал или категорию? Каналы внутри категории останутся."));
        QCOMPARE(w.view->selectedChannelId(), QString()); // no other channel takes its place
        QCOMPARE(w.view->openDialog(), QString());
    }

    void leaveOrDelete_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("question");
        // Only the owner deletes the community with DELETE; every other role leaves it with a
        // POST.
        QTest::newRow("owner deletes") << "owner" << QByteArray("DELETE") << "/communities/c1"
                                       << "Удалить сообщество и все его каналы? Это нельзя отменить.";
        QTest::newRow("administrator leaves") << "administrator" << QByteArray("POST") << "/communities/c1/leave"
                                              << "Покинуть «Рейд»?";
        QTest::newRow("member leaves") << "member" << QByteArray("POST") << "/communities/c1/leave"
                                       << "Покинуть «Рейд»?";
    }
    void leaveOrDelete()
    {
        QFETCH(QString, role);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QString, question);
        Workspace w;
        serveBasic(w, role);
        QVERIFY(w.startAndSettle());
        w.server.always(method, route, CannedReply::noContent());

        // The menu is opened so the test can check that Cancel leaves it open.
        w.view->setMenuOpen(true);
        w.confirmation.answers = {false};
        w.view->leaveOrDeleteCommunity();
        QTest::qWait(30);
        // Exactly one question was asked, its wording chosen by role.
        QCOMPARE(w.confirmation.questions, QStringList{question});
        QVERIFY(w.view->menuOpen()); // Cancel leaves the menu open
        QCOMPARE(w.server.requests(method, route).size(), 0);

        // c1 is left out of the served list, so the reload after the action no longer finds it.
        w.serveCommunities({community("c2", "Второе", "member")});
        w.view->leaveOrDeleteCommunity();
        QTRY_COMPARE(w.server.requests(method, route).size(), 1);
        QVERIFY(w.settle());
        // After success the menu is closed, and the remaining c2 with its text channel x1 is
        // selected.
        QVERIFY(!w.view->menuOpen());
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c2"));
        QCOMPARE(w.view->selectedChannelId(), QStringLiteral("x1"));
    }

    // Member actions: what is sent, which ask first, and what is reloaded after.
    void memberActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("question");
        // The columns give the action, the request expected, the question (empty means none is
        // asked), and whether GET /communities must follow.
        QTest::addColumn<bool>("reloadsCommunities");
        // Kicking the moderator asks nothing and reloads the communities list.
        QTest::newRow("kick") << "kick" << QByteArray("DELETE") << "/communities/c1/members/mod" << "" << true;
        QTest::newRow("ban") << "ban" << QByteArray("POST") << "/communities/c1/bans/mod"
                             << "Заблокировать Mila? Он не сможет вернуться по приглашению." << true;
        QTest::newRow("transfer") << "transfer" << QByteArray("POST") << "/communities/c1/owner/mod"
                                  << "Передать владение пользователю Mila?" << true;
        // A role change asks nothing and leaves the communities list alone.
        QTest::newRow("role") << "role" << QByteArray("PATCH") << "/communities/c1/members/mod" << "" << false;
        // Lifts b1, the entry in the served ban list.
        QTest::newRow("unban") << "unban" << QByteArray("DELETE") << "/communities/c1/bans/b1" << "" << false;
        // The question names the trimmed login, and the body carries it as username.
        QTest::newRow("ban by login") << "login" << QByteArray("POST") << "/communities/c1/bans"
                                      << "Заблокировать @stranger?" << false;
    }
    void memberActions()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QString, question);
        QFETCH(bool, reloadsCommunities);
        Workspace w;
        serveBasic(w, "owner");
        QVERIFY(w.startAndSettle());
        w.server.always(method, route, CannedReply::noContent());
        w.server.clearRequests();
        // Opens the community dialog on members. It must still be open after the action.
        w.view->openCommunityDialog("members");

        // Picks the call by action name. It runs twice in rows that ask and once otherwise.
        auto act = [&] {
            if (action == "kick")
                w.view->kick("mod");
            else if (action == "ban")
                w.view->ban("mod");
            else if (action == "transfer")
                w.view->transferOwnership("mod");
            else if (action == "role")
                w.view->changeRole("mod", "administrator");
            else if (action == "unban")
                w.view->unban("b1");
            else
                w.view->banByLogin();
        };
        // The login is set in every row, but only banByLogin consumes and empties it, as checked
        // at the end.
        w.view->setBanLogin("  stranger ");
        // In rows that ask, the first run is refused and must send nothing.
        if (!question.isEmpty()) {
            w.confirmation.answers = {false};
            act();
            QTest::qWait(30);
            QCOMPARE(w.server.requests().size(), 0);
        }
        act();
        QTRY_COMPARE(w.server.requests(method, route).size(), 1);
        QVERIFY(w.settle());
        // Asking rows record the same question twice, once per run; other rows record none.
        QCOMPARE(w.confirmation.questions, question.isEmpty() ? QStringList() : QStringList({question, question}));
        const QJsonValue body = w.server.requests(method, route).first().json();
        // A role change sends the new role, a login ban sends the trimmed username, and the rest
        // send an empty body.
        if (action == "role")
            QCOMPARE(body.toObject(), (QJsonObject{{"role", "administrator"}}));
        else if (action == "login")
            QCOMPARE(body.toObject(), (QJsonObject{{"username", "stranger"}}));
        else
            QVERIFY(w.server.requests(method, route).first().body.isEmpty());
        QCOMPARE(w.count("GET", "/communities"), reloadsCommunities ? 1 : 0);
        // Members and bans are re-read exactly once after every action.
        QCOMPARE(w.count("GET", "/communities/c1/members"), 1);
        QCOMPARE(w.count("GET", "/communities/c1/bans"), 1);
        QCOMPARE(w.view->openDialog(), QStringLiteral("community")); // the dialog stays open
        QCOMPARE(w.view->banLogin(), action == "login" ? QString() : QStringLiteral("  stranger "));
    }

    // Controls the viewer may not use send nothing, whatever calls them.
    void refusedWithoutRights()
    {
        Workspace w;
        // The viewer is a moderator, which limits what may be sent.
        serveBasic(w, "moderator");
        QVERIFY(w.startAndSettle());
        w.server.clearRequests();
        w.view->changeRole("mem", "moderator"); // a moderator has no chooser
        // A moderator's ban sends nothing.
        w.view->ban("mem");
        w.view->kick("adm");                    // equal or higher rank
        w.view->kick("me");                     // own row
        w.view->transferOwnership("mem");
        w.view->setBanLogin("x");
        w.view->banByLogin();
        QTest::qWait(30);
        // Nothing is sent and nothing is asked, so rights are checked before any confirmation.
        QCOMPARE(w.server.requests().size(), 0);
        QVERIFY(w.confirmation.questions.isEmpty());
        // Mem's role is below moderator, so this kick goes through.
        w.view->kick("mem"); // allowed for a moderator
        QTRY_COMPARE(w.count("DELETE", "/communities/c1/members/mem"), 1);
    }

    void banByLoginBlankSendsNothing()
    {
        Workspace w;
        serveBasic(w, "administrator");
        QVERIFY(w.startAndSettle());
        w.server.clearRequests();
        // A whitespace-only login is dropped silently: no request, no question and no error text.
        w.view->setBanLogin("    ");
        w.view->banByLogin();
        QTest::qWait(30);
        QCOMPARE(w.server.requests().size(), 0);
        QVERIFY(w.confirmation.questions.isEmpty());
        QVERIFY(w.view->errorText().isEmpty());
    }

    // A refused role change leaves the member on the old role and shows the message.
    void refusedRoleChange()
    {
        Workspace w;
        serveBasic(w, "owner");
        QVERIFY(w.startAndSettle());
        // A single 403 answers the role change.
        w.server.enqueue("PATCH", "/communities/c1/members/mem", CannedReply::error(403, "forbidden"));
        w.view->changeRole("mem", "moderator");
        QVERIFY(w.settle());
        QCOMPARE(w.view->errorText(), errors::messageForCode("forbidden"));
        // Finds mem's row and checks its role name is still member.
        auto *rows = w.view->memberRows();
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex at = rows->index(i, 0);
            if (at.data(MemberRowsModel::IdRole).toString() == "mem")
                QCOMPARE(at.data(MemberRowsModel::RoleNameRole).toString(), QStringLiteral("member"));
        }
    }

    // After a transfer the rank follows what the service reports and the dialog falls
    // back to the members section.
    void transferDropsRank()
    {
        Workspace w;
        serveBasic(w, "owner");
        QVERIFY(w.startAndSettle());
        // Opens the overview section, which the owner may see.
        w.view->openCommunityDialog("overview");
        QCOMPARE(w.view->shownSection(), QStringLiteral("overview"));
        w.server.always("POST", "/communities/c1/owner/mem", CannedReply::noContent());
        // The served list now reports the viewer as a member of c1, so the reload after the
        // transfer lowers the rank.
        w.serveCommunities({community("c1", "Рейд", "member"), community("c2", "Второе", "member")});
        w.view->transferOwnership("mem");
        // Rank 0 is a member's. QTRY waits until the reload has applied it.
        QTRY_COMPARE(w.view->roleRank(), 0);
        QVERIFY(w.settle());
        // A member cannot see overview, so the dialog falls back to members, the only section
        // left.
        QCOMPARE(w.view->shownSection(), QStringLiteral("members"));
        QCOMPARE(w.view->sections().size(), 1);
        // The ban list read under the owner's rank is not kept after the drop.
        QCOMPARE(w.view->banCount(), 0); // a member does not read the ban list
    }

    // Invite bodies are JSON numbers from the two choices.
    void createInvite_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("uses");
        QTest::newRow("defaults") << 24 << 1;
        QTest::newRow("one hour, five uses") << 1 << 5;
        QTest::newRow("a week, a thousand") << 168 << 1000;
        // 25 is not among the lifetime choices. The expected body then uses the defaults for both
        // fields, 1 use and 24 hours, even though 7 uses were chosen.
        QTest::newRow("a value not offered keeps the default") << 25 << 7;
    }
    void createInvite()
    {
        QFETCH(int, hours);
        QFETCH(int, uses);
        Workspace w;
        // A moderator may create invites.
        serveBasic(w, "moderator");
        QVERIFY(w.startAndSettle());
        w.view->setInviteHours(hours);
        w.view->setInviteUses(uses);
        w.server.enqueue("POST", "/communities/c1/invites", CannedReply::json(201, QJsonObject{{"code", Code}}));
        w.view->createInvite();
        QVERIFY(w.settle());
        // Whether the hours are offered decides the expected body for both fields.
        const bool offered = invites::lifetimeChoices().contains(hours);
        QCOMPARE(w.server.requests("POST", "/communities/c1/invites").first().json().toObject(),
                 (QJsonObject{{"max_uses", offered ? uses : 1}, {"expires_in_hours", offered ? hours : 24}}));
        QCOMPARE(w.view->lastInviteCode(), Code);
        // The link is built by putting a fixed prefix in front of the returned code.
        QCOMPARE(w.view->inviteLink(), "lumetra://invite/" + Code);
    }

    void inviteResultAndCopy()
    {
        Workspace w;
        serveBasic(w, "owner");
        QVERIFY(w.startAndSettle());
        // Six hours is chosen; this choice must survive the switch at the end.
        w.view->setInviteHours(6);
        const QString second = QString(64, QLatin1Char('c'));
        // The three queued replies are consumed in order: two codes, then a refusal.
        w.server.enqueue("POST", "/communities/c1/invites", CannedReply::json(201, QJsonObject{{"code", Code}}));
        w.server.enqueue("POST", "/communities/c1/invites", CannedReply::json(201, QJsonObject{{"code", second}}));
        w.server.enqueue("POST", "/communities/c1/invites", CannedReply::error(403, "forbidden"));
        w.view->createInvite();
        QVERIFY(w.settle());
        w.view->createInvite();
        QVERIFY(w.settle());
        QCOMPARE(w.view->lastInviteCode(), second); // replaced
        w.view->createInvite();
        QVERIFY(w.settle());
        QCOMPARE(w.view->lastInviteCode(), second); // a failure keeps it
        QCOMPARE(w.view->errorText(), errors::messageForCode("forbidden"));

        // One mark, moved by each copy, cleared 2 s after the last one.
        w.view->clearError();
        w.view->copyInviteLink();
        QCOMPARE(w.view->copiedMark(), QStringLiteral("link"));
        // The test clock is moved 1.5 s on, before the first mark would have lapsed.
        w.clock.advance(1500);
        w.view->copyInviteCode();
        QCOMPARE(w.view->copiedMark(), QStringLiteral("code"));
        // 1999 ms after the second copy the mark remains, although 3499 ms have passed since the
        // first. So each copy restarts the 2 s timer.
        w.clock.advance(1999);
        QCOMPARE(w.view->copiedMark(), QStringLiteral("code"));
        w.clock.advance(1);
        QCOMPARE(w.view->copiedMark(), QString());
        // The clipboard recorded the link for the second code, then the code itself.
        QCOMPARE(w.clipboard.written, (QStringList{"lumetra://invite/" + second, second}));

        // A failed copy shows its message and leaves busy alone.
        w.clipboard.works = false;
        QSignalSpy busy(w.view.get(), &Communities::busyChanged);
        w.view->copyInviteCode();
        QCOMPARE(w.view->errorText(), QStringLiteral("Не удалось скопировать. Выделите текст и скопируйте вручную."));
        QCOMPARE(w.view->copiedMark(), QString());
        // No busyChanged is emitted, because copying is not a service action.
        QCOMPARE(busy.size(), 0);

        // Another community empties the result; the choices stay.
        w.view->clickCommunity("c2");
        QVERIFY(w.settle());
        QCOMPARE(w.view->lastInviteCode(), QString());
        QCOMPARE(w.view->inviteHours(), 6);
    }

    // The dialog switch and the menu entry for settings by rank.
    void dialogSwitch()
    {
        Workspace w;
        serveBasic(w, "member");
        QVERIFY(w.startAndSettle());
        w.view->setMenuOpen(true);
        // For a member, the settings entry opens the community dialog on members and closes the
        // menu.
        w.view->openSettingsOrAbout();
        QCOMPARE(w.view->openDialog(), QStringLiteral("community"));
        QCOMPARE(w.view->communitySection(), QStringLiteral("members"));
        QVERIFY(!w.view->menuOpen());
        // communitySection may record the request, but shownSection stays on members because
        // invites are not offered to a member.
        w.view->chooseSection("invites");
        QCOMPARE(w.view->shownSection(), QStringLiteral("members")); // a member has no invites section
        // Creating an invite as a member sends nothing.
        w.view->createInvite();
        QCOMPARE(w.count("POST", "/communities/c1/invites"), 0);
        w.view->closeDialog();

        // Reopening resets the settings form to the community's values.
        Workspace a;
        serveBasic(a, "administrator");
        QVERIFY(a.startAndSettle());
        // An administrator lands on overview.
        a.view->openSettingsOrAbout();
        QCOMPARE(a.view->shownSection(), QStringLiteral("overview"));
        // The draft name is discarded on close; reopening fills in the community's own name.
        a.view->setSettingsName("draft");
        a.view->closeDialog();
        a.view->openCommunityDialog("overview");
        QCOMPARE(a.view->settingsName(), QStringLiteral("Рейд"));
    }

    // A switch of community closes the dialogs that belong to the old one.
    void switchClosesCommunityDialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("closes");
        QTest::newRow("channel") << "channel" << true;
        QTest::newRow("community") << "community" << true;
        // The join dialog is not tied to a community, so it stays open across the switch.
        QTest::newRow("join") << "join" << false;
    }
    void switchClosesCommunityDialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, closes);
        Workspace w;
        serveBasic(w, "owner");
        QVERIFY(w.startAndSettle());
        // The channel dialog is opened with parent k, which must be cleared by the switch.
        if (dialog == "channel")
            w.view->startNewChannel("text", "k");
        else
            w.view->openDialogNamed(dialog, "members");
        QCOMPARE(w.view->openDialog(), dialog);
        w.view->clickCommunity("c2");
        QVERIFY(w.settle());
        QCOMPARE(w.view->openDialog(), closes ? QString() : dialog);
        // The channel parent is empty after a switch in every row.
        QCOMPARE(w.view->channelParentId(), QString());
    }

    void saveSettings()
    {
        Workspace w;
        serveBasic(w, "administrator");
        QVERIFY(w.startAndSettle());
        w.view->openCommunityDialog("overview");
        // A whitespace-only description is sent as an empty string.
        w.view->setSettingsName(" Новый рейд ");
        w.view->setSettingsDescription(" ");
        w.server.always("PATCH", "/communities/c1", CannedReply::noContent());
        // The served list reports the new name, so the reload shows it.
        w.serveCommunities({community("c1", "Новый рейд", "administrator"), community("c2", "Второе", "member")});
        w.view->saveSettings();
        QVERIFY(w.settle());
        QCOMPARE(w.server.requests("PATCH", "/communities/c1").first().json().toObject(),
                 (QJsonObject{{"name", "Новый рейд"}, {"description", ""}}));
        // The name shown comes from the reloaded list.
        QCOMPARE(w.view->communityName(), QStringLiteral("Новый рейд"));
        QCOMPARE(w.view->openDialog(), QStringLiteral("community")); // stays open
    }

    // "Отклонить" while the join is on its way: the join's answer is dropped, the invite
    // is cleared once and the selection stays.
    void declineWhileJoining()
    {
        Workspace w;
        serveBasic(w);
        QSignalSpy cleared(w.view.get(), &Communities::inviteCleared);
        // Set before start, so the join dialog opens with the code already in the field.
        w.view->setPendingInvite(Code);
        QVERIFY(w.startAndSettle());
        // The join answers with c9 only after 300 ms, leaving time to decline first.
        w.server.always("POST", "/invites/join", CannedReply::json(200, QJsonObject{{"id", "c9"}}).delayed(300));
        // c9 is listed first, so applying the join's answer would have selected it.
        w.serveCommunities({community("c9", "Новые", "member"), community("c1", "Рейд", "owner"),
                            community("c2", "Второе", "member")});
        w.serveCommunity("c9", {channel("n", "n", "text")}, {member("me", "Me", "member")});
        // Submits the prefilled code.
        w.view->submitJoin();
        // Waits until the POST is on its way before declining.
        QTRY_COMPARE(w.count("POST", "/invites/join"), 1);
        w.view->declineInvite();
        // Declining ends busy at once, without waiting for the join's answer.
        QVERIFY(!w.view->busy());
        QTest::qWait(500); // the join's answer has arrived by now
        // The one clear comes from the decline; the dropped answer adds none.
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c1"));
        QCOMPARE(w.view->openDialog(), QString());
        QVERIFY(w.view->pendingInvite().isEmpty());
        QVERIFY(!w.view->busy());
    }

    // A question carries what it was asked about: OK after the selection moved on still
    // deletes the channel of the community it was asked in.
    void confirmationCarriesItsCommunity()
    {
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        // Both routes answer 204, so a delete sent in the wrong community would also be counted.
        w.server.always("DELETE", "/communities/c1/channels/k1", CannedReply::noContent());
        w.server.always("DELETE", "/communities/c2/channels/k1", CannedReply::noContent());
        // Starts editing k1 while c1 is selected.
        w.view->editChannel("k1");
        // The question is asked here, and the click below runs before its answer is taken.
        w.view->deleteChannel();
        w.view->clickCommunity("c2"); // before the answer comes
        QTRY_COMPARE(w.confirmation.questions.size(), 1);
        QVERIFY(w.settle());
        // The DELETE goes to c1, where the question was asked.
        QTRY_COMPARE(w.count("DELETE", "/communities/c1/channels/k1"), 1);
        QVERIFY(w.settle());
        QCOMPARE(w.count("DELETE", "/communities/c2/channels/k1"), 0);
        QCOMPARE(w.view->selectedCommunityId(), QStringLiteral("c2"));
        // The switch itself completes normally, ending on c2's x1.
        QCOMPARE(w.view->selectedChannelId(), QStringLiteral("x1"));
    }

    // A question open when the workspace goes (sign-out) goes with it: the next
    // workspace starts with no question on screen.
    void questionEndsWithTheWorkspace()
    {
        Workspace w;
        serveBasic(w, "member");
        // This confirmation keeps its question pending until answer() is called.
        DialogConfirmation dialog;
        // The services come from the fixture, except for this confirmation.
        CommunitiesServices services{w.client, w.host, w.preferences, w.clock, dialog, w.clipboard, w.channelViews.factory};
        // The view is built directly; "me" matches the viewer's member id in serveBasic.
        auto view = std::make_unique<Communities>(services, QStringLiteral("me"));
        view->start();
        // Waits until the first load is done and a community is selected.
        QVERIFY(QTest::qWaitFor([&] { return !view->busy() && view->hasCommunity(); }));
        // A member leaving is asked first; here the question stays pending.
        view->leaveOrDeleteCommunity();
        QVERIFY(dialog.pending());
        QCOMPARE(dialog.question(), QStringLiteral("Покинуть «Рейд»?"));
        // Destroying the view withdraws the pending question.
        view.reset();
        QVERIFY(!dialog.pending());
        // Answering yes after the view has gone sends nothing.
        dialog.answer(true);
        QTest::qWait(50);
        QCOMPARE(w.count("POST", "/communities/c1/leave"), 0);
    }

    // A form check's mark goes as soon as the marked field holds a right value.
    void formCheckClearsWhenRight_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("stillWrong");
        // wrong marks the field on submit, stillWrong keeps the mark, and right clears it without
        // another submit.
        QTest::addColumn<QString>("right");
        QTest::newRow("create name") << "createName" << " " << "  " << "Рейд";
        // Blank codes fail, while any non-blank code such as "abc" passes the form check.
        QTest::newRow("join code") << "joinCode" << "" << " " << "abc";
        QTest::newRow("settings name") << "settingsName" << " " << "" << "Рейд";
        QTest::newRow("channel name") << "channelName" << "" << " " << "чат";
        // "x" and "-1" are both refused; "3" clears the mark.
        QTest::newRow("channel position") << "channelPosition" << "x" << "-1" << "3";
    }
    void formCheckClearsWhenRight()
    {
        QFETCH(QString, field);
        QFETCH(QString, wrong);
        QFETCH(QString, stillWrong);
        QFETCH(QString, right);
        Workspace w;
        serveBasic(w);
        QVERIFY(w.startAndSettle());
        Communities &v = *w.view;
        // Maps each field name to its setter, so one body covers every row.
        const QHash<QString, std::function<void(const QString &)>> set{
            {"createName", [&](const QString &t) { v.setCreateName(t); }},
            {"joinCode", [&](const QString &t) { v.setJoinCode(t); }},
            {"settingsName", [&](const QString &t) { v.setSettingsName(t); }},
            {"channelName", [&](const QString &t) { v.setChannelName(t); }},
            {"channelPosition", [&](const QString &t) { v.setChannelPosition(t); }},
        };
        // Opens the dialog that owns the field. For the channel rows a valid name is set first, so
        // only the field under test can be marked.
        if (field == "createName") {
            v.openDialogNamed("create");
        } else if (field == "joinCode") {
            v.openDialogNamed("join");
        } else if (field == "settingsName") {
            v.openCommunityDialog("overview");
        } else {
            v.startNewChannel("text");
            v.setChannelName("n");
        }
        // Puts the wrong value in, then submits the matching form.
        set[field](wrong);
        if (field == "createName")
            v.submitCreate();
        else if (field == "joinCode")
            v.submitJoin();
        else if (field == "settingsName")
            v.saveSettings();
        else
            v.saveChannel();
        QCOMPARE(v.invalidField(), field);
        set[field](stillWrong);
        // Another bad value keeps the mark.
        QCOMPARE(v.invalidField(), field);
        set[field](right);
        // A right value clears both the mark and its message.
        QCOMPARE(v.invalidField(), QString());
        QCOMPARE(v.formCheckMessage(), QString());
    }

    // Channel clicks: text selects and closes the drawer, voice raises joinVoice and
    // keeps the selection, a read report clears the unread mark locally.
    void channelClicks()
    {
        Workspace w;
        w.serveCommunities({community("c1", "One", "member")});
        // t2 is the channel whose unread mark is cleared at the end.
        w.serveCommunity("c1", {channel("t1", "a", "text"), channel("t2", "b", "text", {}, 1, true),
                                channel("v", "голос", "voice")},
                         {member("me", "Me", "member")});
        QVERIFY(w.startAndSettle());
        QSignalSpy voice(w.view.get(), &Communities::joinVoice);
        w.view->setDrawerOpen(true);
        // A voice click raises joinVoice, carrying that channel's id and kind.
        w.view->clickChannel("v");
        QCOMPARE(voice.size(), 1);
        QCOMPARE(voice.first().first().value<Channel>().id, QStringLiteral("v"));
        QCOMPARE(voice.first().first().value<Channel>().kind, ChannelKind::Voice);
        // The voice click keeps t1 selected but still closes the drawer.
        QCOMPARE(w.view->selectedChannelId(), QStringLiteral("t1"));
        QVERIFY(!w.view->drawerOpen());

        w.view->setDrawerOpen(true);
        // A text click selects the channel and closes the drawer.
        w.view->clickChannel("t2");
        QCOMPARE(w.view->selectedTextChannelId(), QStringLiteral("t2"));
        QVERIFY(!w.view->drawerOpen());
        // Reporting t2 as read clears its unread flag in the channel list and in the tree role
        // alike.
        w.view->channelRead("t2");
        QVERIFY(!w.view->channels().at(1).unread);
        QCOMPARE(w.view->channelTree()->index(1, 0).data(ChannelTreeModel::UnreadRole).toBool(), false);
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
