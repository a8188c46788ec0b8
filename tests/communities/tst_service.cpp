// Two people on the reference service: one creates a community with a category and
// channels and invites, the other joins by code; roles, a ban by login, an ownership
// transfer and leaving, all through the workspace controller; the joiner's open channel
// view follows a rename.

#include "WorkspaceFixture.h"
#include "servicekit.h"

#include <QSignalSpy>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// One signed-in person with a workspace.
struct Seat
{
    MemorySecretStore store;
    ServiceClient client;
    FakeHost host{true};
    Preferences preferences{nullptr};
    VirtualClock clock;
    ScriptedConfirmation confirmation;
    FakeClipboard clipboard;
    chat::ManualWindowState window;
    chat::ChannelViewFactory channelViews{client, window, confirmation, clock};
    CommunitiesServices services{client, host, preferences, clock, confirmation, clipboard, channelViews};
    Communities view;

    Seat(const QString &api, const testkit::User &user)
        : client(api, store), view(services, user.id)
    {
        client.setSession(std::make_shared<Session>(Session{user.token, user.refresh}));
    }
    bool settle() { return QTest::qWaitFor([this] { return !view.busy(); }, 10000); }
    QString channelIdNamed(const QString &name) const
    {
        for (const Channel &c : view.channels())
            if (c.name == name)
                return c.id;
        return {};
    }
    const Member *member(const QString &id) const
    {
        for (const Member &m : view.members())
            if (m.id == id)
                return &m;
        return nullptr;
    }
};

} // namespace

class ServiceFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void twoPeople()
    {
        testkit::ServiceProcess service({QStringLiteral("--no-rate-limit"), QStringLiteral("--fast-password-hash")});
        QVERIFY2(service.start(), qPrintable(service.output()));
        testkit::Client http(service.api());
        const testkit::User anna = testkit::registerUser(http, QStringLiteral("anna"));
        const testkit::User boris = testkit::registerUser(http, QStringLiteral("boris"));
        const testkit::User vera = testkit::registerUser(http, QStringLiteral("vera"));
        QVERIFY(!anna.id.isEmpty() && !boris.id.isEmpty() && !vera.id.isEmpty());

        Seat a(service.api(), anna);
        a.view.start();
        QVERIFY(a.settle());
        QVERIFY(!a.view.hasCommunity());

        // Create a community.
        a.view.openDialogNamed("create");
        a.view.setCreateName(" Вечерний рейд ");
        a.view.setCreateDescription("Для своих");
        a.view.submitCreate();
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        QVERIFY(a.view.hasCommunity());
        QCOMPARE(a.view.communityName(), QStringLiteral("Вечерний рейд"));
        QCOMPARE(a.view.roleRank(), 3);
        const QString community = a.view.selectedCommunityId();

        // A category with a text and a voice channel inside.
        a.view.startNewChannel("category");
        a.view.setChannelName("Игры");
        a.view.saveChannel();
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        const QString category = a.channelIdNamed("Игры");
        QVERIFY(!category.isEmpty());
        for (const auto &[kind, name] : {std::pair{QStringLiteral("text"), QStringLiteral("тактика")},
                                         std::pair{QStringLiteral("voice"), QStringLiteral("голос")}}) {
            a.view.startNewChannel(kind, category);
            a.view.setChannelName(name);
            a.view.saveChannel();
            QVERIFY(a.settle());
            QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        }
        QStringList tree;
        for (int i = 0; i < a.view.channelTree()->rowCount(); ++i) {
            const QModelIndex at = a.view.channelTree()->index(i, 0);
            tree << at.data(ChannelTreeModel::NameRole).toString() + "/" + at.data(ChannelTreeModel::DepthRole).toString();
        }
        QCOMPARE(tree, (QStringList{"Игры/0", "тактика/1", "голос/1"}));

        // An invite, and the second person joins with the code.
        a.view.openCommunityDialog("invites");
        a.view.setInviteUses(5);
        a.view.createInvite();
        QVERIFY(a.settle());
        const QString code = a.view.lastInviteCode();
        QCOMPARE(code.size(), 64);

        Seat b(service.api(), boris);
        b.view.setPendingInvite(code);
        b.view.start();
        QVERIFY(b.settle());
        QCOMPARE(b.view.openDialog(), QStringLiteral("join"));
        QSignalSpy cleared(&b.view, &Communities::inviteCleared);
        b.view.submitJoin();
        QVERIFY(b.settle());
        QVERIFY2(b.view.errorText().isEmpty(), qPrintable(b.view.errorText()));
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(b.view.selectedCommunityId(), community);
        QCOMPARE(b.view.roleRank(), 0);
        QCOMPARE(b.view.selectedChannelId(), a.channelIdNamed("тактика"));

        // The joiner's open channel view follows the owner's rename and new topic with its
        // next refresh, and stays the same view.
        chat::ChannelView *open = b.view.openChannel()->view();
        QVERIFY(open && open->isOpen());
        QCOMPARE(open->channelName(), QStringLiteral("тактика"));
        QVERIFY(!open->mayModerate());
        a.view.editChannel(a.channelIdNamed("тактика"));
        a.view.setChannelName("стратегия");
        a.view.setChannelDescription("Планы на вечер");
        a.view.saveChannel();
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        b.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(open->channelName(), QStringLiteral("стратегия"));
        QCOMPARE(open->channelDescription(), QStringLiteral("Планы на вечер"));
        QCOMPARE(b.view.openChannel()->view(), open);

        // The owner's next refresh shows the new member; make them a moderator.
        a.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(a.view.memberCount(), 2);
        a.view.changeRole(boris.id, "moderator");
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        QCOMPARE(a.member(boris.id)->role, Role::Moderator);

        // Ban by login someone who never joined.
        a.view.openCommunityDialog("bans");
        a.view.setBanLogin("vera");
        a.view.banByLogin(); // asks first, then runs
        QTRY_COMPARE(a.view.banCount(), 1);
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        QCOMPARE(a.view.banList().first().id, vera.id);
        QCOMPARE(a.confirmation.questions.last(), QStringLiteral("Заблокировать @vera?"));

        // Hand the community over; the former owner's controls follow the new role.
        a.view.openCommunityDialog("overview");
        a.view.transferOwnership(boris.id);
        QVERIFY(QTest::qWaitFor([&] { return a.view.roleRank() < 3; }, 10000));
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        QCOMPARE(a.member(boris.id)->role, Role::Owner);
        QVERIFY(!a.view.isOwner());

        // Leave; nothing is left to select.
        a.view.leaveOrDeleteCommunity();
        QVERIFY(QTest::qWaitFor([&] { return !a.view.hasCommunity(); }, 10000));
        QVERIFY(a.settle());
        QVERIFY2(a.view.errorText().isEmpty(), qPrintable(a.view.errorText()));
        QCOMPARE(a.confirmation.questions.last(), QStringLiteral("Покинуть «Вечерний рейд»?"));
        QCOMPARE(a.view.communityCount(), 0);
        QCOMPARE(a.view.selectedCommunityId(), QString());
        QCOMPARE(a.view.openDialog(), QString());

        // The new owner still has it, now with one member.
        b.clock.advance(Communities::RefreshIntervalMs);
        QTRY_COMPARE(b.view.memberCount(), 1);
    }
};

QTEST_GUILESS_MAIN(ServiceFlowTest)
#include "tst_service.moc"
