// The workspace's open channel: the chat view it makes for the selected text channel,
// hands the channel's record and the user's rights, keeps current through the refresh
// and its own reloads, replaces for another channel and closes with none.

#include "WorkspaceFixture.h"

#include <QPointer>
#include <QSignalSpy>

using namespace lumetra;
using namespace lumetra::test;

namespace {

QJsonObject topic(QJsonObject channel, const QString &description)
{
    channel["description"] = description;
    return channel;
}

// "c1" with two text channels and a voice channel, where the user has `role`; "c2"
// without channels.
void serve(Workspace &w, const QString &role, const QJsonObject &first = channel("t1", "общий", "text"))
{
    w.serveCommunities({community("c1", "Рейд", role), community("c2", "Второе", "member")});
    w.serveCommunity("c1", {first, channel("t2", "второй", "text", {}, 1), channel("v", "голос", "voice", {}, 2)},
                     {member("me", "Me", role), member("own", "Olga", "owner"), member("mem", "Max", "member")});
    w.serveCommunity("c2", {}, {member("me", "Me", "member")});
}

chat::ChannelView *openView(Workspace &w) { return w.view->openChannel()->view(); }

} // namespace

class OpenChannelTest : public QObject
{
    Q_OBJECT

private slots:
    // The view is made for the selected text channel and started, with the channel's
    // record and the user's rights as the workspace has them.
    void opensTheSelectedTextChannel_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("mayModerate");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("moderator") << "moderator" << true;
        QTest::newRow("member") << "member" << false;
    }
    void opensTheSelectedTextChannel()
    {
        QFETCH(QString, role);
        QFETCH(bool, mayModerate);
        Workspace w;
        serve(w, role);
        QVERIFY(!openView(w));
        QVERIFY(w.startAndSettle());
        chat::ChannelView *view = openView(w);
        QVERIFY(view);
        QVERIFY(view->isOpen());
        QCOMPARE(view->channel(), w.view->channels().at(0));
        QCOMPARE(view->rights(), w.view->rights());
        QCOMPARE(view->rights().roleText(), role);
        QCOMPARE(view->mayModerate(), mayModerate);
        QCOMPARE(view->userId(), QStringLiteral("me"));
    }

    // A rename and a new topic seen by the refresh, and a new role seen by the reload after
    // an action, reach the open view; it stays the same view.
    void followsItsChannelAndRole()
    {
        Workspace w;
        serve(w, "owner");
        QVERIFY(w.startAndSettle());
        chat::ChannelView *view = openView(w);
        QVERIFY(view);
        QSignalSpy replaced(w.view->openChannel(), &OpenChannel::viewChanged);
        QSignalSpy changed(view, &chat::ChannelView::channelChanged);

        serve(w, "owner", channel("t1", "новости", "text"));
        w.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(view->channelName(), QStringLiteral("новости"));
        QCOMPARE(changed.size(), 1);

        serve(w, "owner", topic(channel("t1", "новости", "text"), QStringLiteral("Тема")));
        w.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(view->channelDescription(), QStringLiteral("Тема"));
        QVERIFY(view->mayModerate());

        w.server.always("POST", "/communities/c1/owner/mem", CannedReply::noContent());
        serve(w, "member", topic(channel("t1", "новости", "text"), QStringLiteral("Тема")));
        w.view->transferOwnership("mem");
        QTRY_VERIFY(!view->mayModerate());
        QVERIFY(w.settle());
        QCOMPARE(view->rights().role, std::optional<Role>(Role::Member));
        QCOMPARE(view->channel(), w.view->channels().at(0));
        QCOMPARE(openView(w), view);
        QVERIFY(view->isOpen());
        QCOMPARE(replaced.size(), 0);
    }

    // Another text channel gets a view of its own; the former one is closed at once and
    // deleted once let go. A voice channel, a community without text channels and the
    // workspace's stop leave none open; the view's reports reach the workspace.
    void replacedAndClosed()
    {
        Workspace w;
        serve(w, "owner");
        QVERIFY(w.startAndSettle());
        QPointer<chat::ChannelView> first = openView(w);
        QVERIFY(first);
        QSignalSpy made(&w.channelViews.factory, &chat::ChannelViewFactory::made);
        QSignalSpy replaced(w.view->openChannel(), &OpenChannel::viewChanged);

        w.view->clickChannel("v");
        w.view->clickChannel("t1");
        QCOMPARE(made.size(), 0);
        QCOMPARE(openView(w), first.data());

        w.view->clickChannel("t2");
        QCOMPARE(made.size(), 1);
        QCOMPARE(replaced.size(), 1);
        QPointer<chat::ChannelView> second = openView(w);
        QVERIFY(second && second != first);
        QCOMPARE(second->channelId(), QStringLiteral("t2"));
        QVERIFY(second->isOpen());
        QVERIFY(first && !first->isOpen());
        QTRY_VERIFY(!first);

        QSignalSpy expired(w.view.get(), &Communities::sessionExpired);
        emit second->sessionExpired();
        QCOMPARE(expired.size(), 1);

        w.view->clickCommunity("c2");
        QVERIFY(w.settle());
        QVERIFY(!openView(w));
        QTRY_VERIFY(!second);

        w.view->clickCommunity("c1");
        QVERIFY(w.settle());
        QPointer<chat::ChannelView> third = openView(w);
        QVERIFY(third && third->isOpen());
        w.view->stop();
        QVERIFY(!openView(w));
        QVERIFY(!third || !third->isOpen());
    }

    // The view's read report clears the channel's unread mark, and the view learns it.
    void readClearsTheMark()
    {
        Workspace w;
        serve(w, "member", channel("t1", "общий", "text", {}, 0, true));
        QVERIFY(w.startAndSettle());
        chat::ChannelView *view = openView(w);
        QVERIFY(view && view->channel().unread);
        emit view->read();
        QVERIFY(!w.view->channels().at(0).unread);
        QVERIFY(!view->channel().unread);
    }
};

QTEST_MAIN(OpenChannelTest)
#include "tst_open_channel.moc"
