// The workspace view in a real (offscreen) window against a scriptable service: it loads
// without a QML warning, lays out by window width, hosts one channel view per selected
// text channel, and passes the channel view's reports on. Screenshots at 1280 and 700
// pixels wide are written next to the test as artifacts.

#include "WorkspaceFixture.h"
#include "quickitems.h"

#include "ChannelView.h"

#include <QAccessible>
#include <QDir>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

// Links the three QML modules in statically so that the Scene's imports resolve without a plugin
// search at run time; the Scene itself imports only Lumetra.App and Lumetra.Communities.
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_CommunitiesPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_ChatPlugin)

using namespace lumetra;
using namespace lumetra::test;

namespace {

// A minimal window around the workspace. Because svc is required, load() must pass it through
// setInitialProperties, or creation fails and rootObjects() stays empty. The view alias is how
// controller() reaches the workspace item. userId "me" matches the member "me" that load() serves,
// so the user is owner of c1 and a plain member of c2.
const char *Scene = R"(
import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
import Lumetra.Communities
ApplicationWindow {
    id: window
    required property CommunitiesServices svc
    property alias view: workspace
    visible: true
    Communities {
        id: workspace
        anchors.fill: parent
        services: window.svc
        userId: "me"
    }
}
)";

// These are plain globals because a QtMessageHandler is a bare function pointer and cannot capture
// the test object; g_warnings points at ViewTest::warnings only between init() and cleanup().
QList<QtMsgType> *g_types = nullptr;
QStringList *g_warnings = nullptr;
QtMessageHandler g_previous = nullptr;

// Records every message whose type value is QtWarningMsg or higher, then hands it to the handler
// that was installed before, so the output still reaches the log.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_warnings && type >= QtWarningMsg)
        *g_warnings << message;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

// Each test function builds a fresh Workspace, engine and window through load(); cleanup() tears
// them down, so no state carries over between functions or data rows.
class ViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Workspace> w;
    // Owns the root window; window below only borrows it and is cleared in cleanup().
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // Filled by collect() while a test runs; each test checks that it is still empty at the end.
    QStringList warnings;

    // `empty`: the user is in no community yet.
    bool load(int width, int height = 800, bool empty = false)
    {
        // Routes are served before the engine loads, so the workspace's first fetch already sees
        // this data. With empty set, the community list is empty and settled() never succeeds.
        w = std::make_unique<Workspace>();
        if (empty)
            w->serveCommunities({});
        else
            w->serveCommunities({community("c1", "Вечерний рейд", "owner", "Для своих"), community("c2", "Второе", "member")});
        // c1 holds a top-level text channel t1, and a category k at position 1 with a text channel
        // k1 and a voice channel kv inside it. Its members are me (owner), u2 (moderator) and u3
        // (member).
        w->serveCommunity("c1",
                          {channel("t1", "общий", "text"), channel("k", "Игры", "category", {}, 1),
                           channel("k1", "тактика", "text", "k", 0, true), channel("kv", "голос", "voice", "k", 1)},
                          {member("me", "Me", "owner"), member("u2", "Anna", "moderator", true), member("u3", "Boris", "member")});
        // c2 has no channels at all, so selecting it leaves nothing to open in the channel slot.
        w->serveCommunity("c2", {}, {member("me", "Me", "member")});
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Width and height are given at creation, so the first layout already runs at the width
        // under test rather than being resized into it.
        engine->setInitialProperties({{QStringLiteral("svc"), QVariant::fromValue(&w->services)},
                                      {QStringLiteral("width"), width},
                                      {QStringLiteral("height"), height}});
        engine->loadData(QByteArray(Scene));
        if (engine->rootObjects().isEmpty())
            return false;
        // The cast yields null if the root is not a QQuickWindow. Waiting for exposure means
        // geometry and visibility are real before any check reads them.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        return window && QTest::qWaitForWindowExposed(window);
    }
    Communities *controller()
    {
        // Path: window.view (the alias) leads to the workspace item, whose controller property
        // holds the Communities object. The result is null while either step is missing.
        auto *view = window->property("view").value<QObject *>();
        return view ? view->property("controller").value<Communities *>() : nullptr;
    }
    // The visible text field showing `placeholder`.
    QQuickItem *textField(const QString &placeholder)
    {
        // Returns the first visible item found whose placeholderText matches; items that are
        // hidden but present are skipped.
        for (QQuickItem *item : itemsOf(window))
            if (item->isVisible() && item->property("placeholderText").toString() == placeholder)
                return item;
        return nullptr;
    }
    // Finds an item by objectName. The callers below dereference the result directly, so the names
    // they use must exist in the scene.
    QQuickItem *find(const char *name) { return window->findChild<QQuickItem *>(QLatin1String(name)); }
    // The channel view on screen; null when none is.
    QQuickItem *channelView() { return find("channel-slot")->property("item").value<QQuickItem *>(); }
    QObject *shownController()
    {
        QQuickItem *view = channelView();
        return view ? view->property("controller").value<QObject *>() : nullptr;
    }
    // A visible text item of the channel view shows `text`.
    bool shownText(const QString &text)
    {
        QQuickItem *view = channelView();
        if (!view)
            return false;
        // A breadth-first walk that stays inside the channel view: children are appended while the
        // index advances, so the list grows until every descendant has been visited. It stops at
        // the first visible item whose text matches.
        QList<QQuickItem *> items{view};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i]->isVisible() && items[i]->property("text").toString() == text)
                return true;
            items += items[i]->childItems();
        }
        return false;
    }
    // Waits up to 5 s for a controller that is idle and has a community selected. An empty
    // workspace never meets this, so the welcome-card test waits on its own condition.
    bool settled() { return QTest::qWaitFor([this] { return controller() && !controller()->busy() && controller()->hasCommunity(); }, 5000); }

private slots:
    void init()
    {
        warnings.clear();
        g_warnings = &warnings;
        // Keeps the previous handler so that collect() can forward to it and cleanup() can restore
        // it.
        g_previous = qInstallMessageHandler(collect);
    }
    void cleanup()
    {
        // The engine goes first: the QML holds a pointer to w->services, so destroying the
        // Workspace while the scene is alive would leave that pointer dangling.
        engine.reset();
        w.reset();
        window = nullptr;
        qInstallMessageHandler(g_previous);
        g_warnings = nullptr;
    }

    // Rows: at 1280 the members panel is a column; at 1000 it is an overlay; at 700 it is an
    // overlay and the navigation becomes a drawer. Only 1280 and 700 produce screenshots.
    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("panelColumn");
        QTest::addColumn<bool>("panelOverlay");
        QTest::addColumn<bool>("drawer");
        QTest::addColumn<QString>("shot");
        QTest::newRow("1280") << 1280 << true << false << false << "communities_view_1280.png";
        QTest::newRow("1000") << 1000 << false << true << false << "";
        QTest::newRow("700") << 700 << false << true << true << "communities_view_700.png";
    }
    void layoutByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, panelColumn);
        QFETCH(bool, panelOverlay);
        QFETCH(bool, drawer);
        QFETCH(QString, shot);
        QVERIFY(load(width));
        QVERIFY(settled());
        Communities *c = controller();
        // The panel starts shown only from 1180 px up: shown in the 1280 row, hidden in the 1000
        // and 700 rows.
        QCOMPARE(c->membersPanelShown(), width >= 1180);
        // Forced on in every row, so the test can check where the panel appears at each width.
        c->setMembersPanelShown(true);
        QTRY_COMPARE(find("members-column")->isVisible(), panelColumn);
        QCOMPARE(find("members-overlay")->isVisible(), panelOverlay);
        if (panelOverlay)
            QCOMPARE(find("members-overlay")->width(), 260.0);
        if (panelColumn)
            QCOMPARE(find("members-column")->width(), 248.0);

        QQuickItem *nav = find("navigation");
        // Only the narrow row has a drawer. When closed, the navigation is either hidden or pushed
        // entirely past the left edge; when open, it sits at x 0 with a backdrop behind it.
        if (drawer) {
            c->setDrawerOpen(false);
            QTRY_VERIFY(!nav->isVisible() || nav->x() + nav->width() <= 0);
            c->setDrawerOpen(true);
            QTRY_COMPARE(nav->x(), 0.0);
            QVERIFY(find("drawer-backdrop")->isVisible());
            c->clickChannel("k1"); // choosing a text channel closes the drawer
            QTRY_VERIFY(!c->drawerOpen());
            c->setDrawerOpen(true);
            QTRY_COMPARE(nav->x(), 0.0);
        } else {
            // Without a drawer, the navigation is always visible and 320 px wide (72 + 248).
            QVERIFY(nav->isVisible());
            QCOMPARE(nav->width(), 72.0 + 248.0);
        }
        if (!shot.isEmpty()) {
            // The pause lets the changes made above render before the window is grabbed.
            QTest::qWait(300);
            const QImage image = window->grabWindow();
            QVERIFY(!image.isNull());
            // The file is written to the current working directory under the row's name.
            QVERIFY(image.save(QDir::current().filePath(shot)));
        }
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // One channel view per open channel, showing the controller the workspace made;
    // another channel replaces it, a community without text channels shows the placeholder.
    void channelViewPerChannel()
    {
        QVERIFY(load(1280));
        QVERIFY(settled());
        Communities *c = controller();
        // The workspace opens t1 on load, since it is the first text channel. The QML item must
        // show the same controller object that openChannel() holds.
        QTRY_VERIFY(shownController() && shownController() == c->openChannel()->view());
        // QPointer turns null when the item is destroyed; the check further down relies on this to
        // prove the old view was removed.
        QPointer<QQuickItem> firstItem = channelView();
        QCOMPARE(c->openChannel()->view()->channelId(), QStringLiteral("t1"));
        QVERIFY(c->openChannel()->view()->mayModerate());
        // The spy is created after the first view exists, so it counts only the views made from
        // here on.
        QSignalSpy made(&w->channelViews.factory, &chat::ChannelViewFactory::made);

        c->clickChannel("kv"); // voice: no new view
        c->clickChannel("t1"); // same channel: no new view
        QTest::qWait(50);
        QCOMPARE(made.size(), 0);
        QCOMPARE(channelView(), firstItem.data());

        // made is compared without QTRY, so a new text channel creates its view synchronously
        // inside clickChannel.
        c->clickChannel("k1");
        QCOMPARE(made.size(), 1);
        QCOMPARE(shownController(), c->openChannel()->view());
        QCOMPARE(c->openChannel()->view()->channelId(), QStringLiteral("k1"));
        QTRY_VERIFY(!firstItem);

        // Another community: the view goes, the placeholder shows.
        c->clickCommunity("c2");
        // c2 has no text channel, so the open view is dropped and the slot shows no channel view.
        QTRY_VERIFY(c->hasCommunity() && c->selectedCommunityId() == "c2" && !c->busy());
        QVERIFY(!c->openChannel()->view());
        QVERIFY(!channelView());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // A rename and a new topic seen by the refresh reach the open view's header and
    // composer at once, without choosing the channel again.
    void openViewFollowsARename()
    {
        QVERIFY(load(1280));
        QVERIFY(settled());
        QTRY_VERIFY(shownController());
        QTRY_VERIFY(shownText(QStringLiteral("общий")));
        // Same id t1 with a new name and a description. Re-serving c1 replaces its channels and
        // members for the next fetch.
        QJsonObject renamed = channel("t1", "новости", "text");
        renamed["description"] = QStringLiteral("Про рейды");
        w->serveCommunity("c1", {renamed, channel("k", "Игры", "category", {}, 1)}, {member("me", "Me", "owner")});
        // Advancing the virtual clock by one interval triggers the controller's refresh, which
        // picks up the re-served data.
        w->clock.advance(Communities::RefreshIntervalMs);
        QTRY_VERIFY(shownText(QStringLiteral("новости")));
        QVERIFY(shownText(QStringLiteral("Про рейды")));
        QVERIFY(!shownText(QStringLiteral("общий")));
        // The composer's placeholder is built from the channel name, so finding it proves the
        // rename reached the composer too.
        QVERIFY(textField(QStringLiteral("Написать в #новости")));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // Enter pressed twice in a dialog's field sends the form once, whatever the dialog.
    void enterTwiceSubmitsOnce_data()
    {
        // Each row gives a dialog, the placeholder of its first field, and the POST route the form
        // sends to.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("route");
        QTest::newRow("create") << "create" << "Например, Вечерний рейд" << "/communities";
        QTest::newRow("join") << "join" << "a1b2c3…" << "/invites/join";
        QTest::newRow("channel") << "channel" << "новый-канал" << "/communities/c1/channels";
    }
    void enterTwiceSubmitsOnce()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, placeholder);
        QFETCH(QString, route);
        QVERIFY(load(1280));
        QVERIFY(settled());
        Communities *c = controller();
        QList<Responder> held;
        // The handler stores the responder instead of replying. The request stays open, the
        // controller stays busy, and the further Enter presses arrive while the first submit is
        // still pending.
        w->server.handle("POST", route, [&](const RecordedRequest &, Responder r) { held << r; });
        if (dialog == "channel")
            c->startNewChannel("text");
        else
            c->openDialogNamed(dialog);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = textField(placeholder)) != nullptr);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        for (char ch : {'a', 'b', 'c'})
            QTest::keyClick(window, ch);
        QTest::keyClick(window, Qt::Key_Return);
        // The first Return sends exactly one request.
        QTRY_COMPARE(held.size(), 1);
        // Both Return and the keypad Enter are tried; neither may send a second request during the
        // 200 ms wait.
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter);
        QTest::qWait(200);
        QCOMPARE(w->count("POST", route), 1);
        // Only create expects a body: a 201 carrying a new community c9. The other routes are
        // answered with no content.
        held.first().reply(dialog == "create" ? CannedReply::json(201, community("c9", "abc", "owner"))
                                              : CannedReply::noContent());
        QTRY_VERIFY(!c->busy());
        QCOMPARE(w->count("POST", route), 1);
        // Once the reply arrives, nothing is resent and the dialog closes.
        QCOMPARE(c->openDialog(), QString());
    }

    // The welcome cards of the empty workspace keep their texts inside the card at the
    // window's default size and at the narrowest.
    void welcomeCardsWrapTheirText_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("default") << 960;
        QTest::newRow("narrow") << 700;
    }
    void welcomeCardsWrapTheirText()
    {
        QFETCH(int, width);
        // Loads an empty workspace with a window 680 px tall.
        QVERIFY(load(width, 680, true));
        QTRY_VERIFY(controller() && !controller()->busy());
        QList<QQuickItem *> cards;
        // Cards are recognised as visible items that have both a line and an iconName property.
        // The lambda is called afresh on each QTRY attempt until exactly two such cards are found.
        QTRY_VERIFY([&] {
            cards.clear();
            for (QQuickItem *item : itemsOf(window))
                if (item->isVisible() && item->property("line").isValid() && item->property("iconName").isValid())
                    cards << item;
            return cards.size() == 2;
        }());
        for (QQuickItem *card : std::as_const(cards)) {
            int texts = 0;
            for (QQuickItem *item : itemsOf(window)) {
                if (!item->inherits("QQuickText") || !card->isAncestorOf(item))
                    continue;
                ++texts;
                // contentWidth and contentHeight give the extent of the laid-out text rather than
                // the item's own size, so text that overflows its box is caught. The rectangle is
                // mapped into card coordinates and allowed 0.5 px for rounding.
                const QRectF inCard = item->mapRectToItem(card, QRectF(0, 0, item->property("contentWidth").toReal(),
                                                                      item->property("contentHeight").toReal()));
                QVERIFY2(inCard.right() <= card->width() + 0.5 && inCard.bottom() <= card->height() + 0.5,
                         qPrintable(item->property("text").toString()));
            }
            // Each card must contain exactly two text items.
            QCOMPARE(texts, 2);
        }
    }

    // Every dialog opens on its first text field, so that typing goes there at once;
    // radio buttons, switches and drop-down lists before it are passed over. An empty
    // name: the dialog has no text field and nothing that takes a value has the focus.
    void dialogOpensOnItsFirstTextField_data()
    {
        // argument holds the parent category for a new channel, the channel to edit, or the
        // section of the community dialog. field is the expected accessible name of the focused
        // input; when it is empty, the dialog has no text field.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("field");
        QTest::newRow("create community") << "create" << "" << "Название";
        QTest::newRow("join") << "join" << "" << "Код приглашения";
        QTest::newRow("new channel") << "newChannel" << "k" << "Название";
        QTest::newRow("edit channel") << "editChannel" << "kv" << "Название";
        QTest::newRow("overview") << "community" << "overview" << "Название";
        QTest::newRow("invites") << "community" << "invites" << "";
    }
    void dialogOpensOnItsFirstTextField()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, argument);
        QFETCH(QString, field);
        QVERIFY(load(1280));
        QVERIFY(settled());
        Communities *c = controller();
        if (dialog == "newChannel")
            c->startNewChannel("text", argument);
        else if (dialog == "editChannel")
            c->editChannel(argument);
        else
            c->openDialogNamed(dialog, argument);
        if (field.isEmpty()) {
            // With no field to wait for, a fixed pause comes first. After it, focus must be absent
            // or on something that takes no value: not a text input, button, combo box or slider.
            QTest::qWait(300);
            QQuickItem *focused = window->activeFocusItem();
            QVERIFY(!focused || !(focused->inherits("QQuickTextInput") || focused->inherits("QQuickAbstractButton")
                                  || focused->inherits("QQuickComboBox") || focused->inherits("QQuickSlider")));
        } else {
            QTRY_VERIFY(window->activeFocusItem() && window->activeFocusItem()->inherits("QQuickTextInput"));
            // The focused input is identified by its accessible name, not by its placeholder.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(window->activeFocusItem());
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), field);
        }
        c->closeDialog();
    }

    // Opening every dialog and section draws them without a warning.
    void dialogsOpen()
    {
        QVERIFY(load(1280));
        QVERIFY(settled());
        Communities *c = controller();
        for (const char *d : {"create", "join"}) {
            c->openDialogNamed(QString::fromLatin1(d));
            QTest::qWait(200);
            c->closeDialog();
        }
        c->startNewChannel("text", "k");
        QTest::qWait(200);
        c->closeDialog();
        c->editChannel("kv");
        QTest::qWait(200);
        c->closeDialog();
        // The four sections are opened one after another without closing in between; a single
        // closeDialog follows.
        for (const char *s : {"overview", "invites", "members", "bans"}) {
            c->openCommunityDialog(QString::fromLatin1(s));
            QTest::qWait(200);
        }
        c->closeDialog();
        c->setMenuOpen(true);
        QTest::qWait(200);
        // escape() must close the open menu.
        c->escape();
        QVERIFY(!c->menuOpen());
        QTest::qWait(200);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

// A full QTEST_MAIN is used here because the test creates real windows, which need a GUI
// application.
QTEST_MAIN(ViewTest)
#include "tst_view.moc"
