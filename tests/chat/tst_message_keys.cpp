// The history by keyboard in a real (offscreen) window: one Tab stop whose current
// message has the focus; Up, Down, Home and End move it; the focused message shows its
// toolbar; R, +, Menu and Shift+F10 act on it; its actions are accessible actions; and
// Tab leaves the composer instead of typing a tab.
#include "AccessibleStates.h"
#include "viewfixture.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Links the statically registered QML modules so that `import Lumetra.Chat` in the scene resolves.
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_ChatPlugin)

using namespace lumetra;
using namespace lumetra::chat;
using namespace lumetra::chat::test;

namespace {

// A minimal window holding only the chat view. The view's controller is passed in as a required
// property.
const char *Scene = R"(
import QtQuick
import QtQuick.Controls.Basic
import Lumetra.Chat
ApplicationWindow {
    id: window
    required property var controller
    width: 800; height: 600; visible: true
    ChannelView { anchors.fill: parent; controller: window.controller }
}
)";

QString nameOf(QQuickItem *item)
{
    // Returns an empty string for a null item or one without an accessible interface.
    QAccessibleInterface *a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

// The delegate around an item of the history.
QQuickItem *entryOf(QQuickItem *item)
{
    // Climbs the parent chain until an item declares a `toolbarShown` property. `isValid` tells a
    // missing property apart from one that is false.
    for (; item; item = item->parentItem())
        if (item->property("toolbarShown").isValid())
            return item;
    return nullptr;
}

} // namespace

class MessageKeysTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChannelFixture> f;
    // A new fixture, engine and window are built for each test in `init` and torn down in
    // `cleanup`.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    QQuickItem *focus() const { return window->activeFocusItem(); }
    QString message(int row) const
    {
        MessageListModel *m = f->view->messages();
        // Builds "author: body" for a model row. Tests compare this with the focused delegate's
        // accessible name.
        return m->data(m->index(row), MessageListModel::AuthorNameRole).toString() + ": "
             + m->data(m->index(row), MessageListModel::BodyRole).toString();
    }
    template<typename T = QQuickItem>
    QList<T *> all(const char *className) const
    {
        QList<T *> out;
        // Filters by class name with `inherits`, so Qt Quick classes can be found without their
        // C++ headers.
        for (T *o : window->findChildren<T *>())
            if (o->inherits(className))
                out.append(o);
        return out;
    }
    QQuickItem *history() const
    {
        // The window may hold more than one ListView. The history is the one whose model is the
        // view's message model.
        for (QQuickItem *list : all("QQuickListView"))
            if (list->property("model").value<QObject *>() == f->view->messages())
                return list;
        return nullptr;
    }
    bool menuOpen() const
    {
        for (QObject *o : window->findChildren<QObject *>())
            if (o->inherits("QQuickMenu") && o->property("opened").toBool())
                return true;
        return false;
    }

private slots:
    void initTestCase() { installAccessibleStates(); }

    void init()
    {
        f = std::make_unique<ChannelFixture>();
        // Newest first: row 0 is "me: third", row 1 "bob: second", row 2 "me: first".
        f->history = {ChannelFixture::json(3, "me", "third"), ChannelFixture::json(2, "bob", "second"),
                      ChannelFixture::json(1, "me", "first")};
        f->open();
        QVERIFY(f->settle());
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Set before `loadData` because the scene declares `controller` as required.
        engine->setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue<QObject *>(f->view.get())}});
        engine->loadData(QByteArray(Scene));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Polled, because the list and its delegates appear only after events are processed.
        QTRY_VERIFY(history() && history()->property("count").toInt() == 3);
    }
    void cleanup()
    {
        // The engine goes first, so the QML objects that refer to `f->view` are destroyed before
        // the view itself.
        engine.reset();
        f.reset();
        window = nullptr;
    }

    void arrowsMoveTheFocusedMessage()
    {
        QQuickItem *list = history();
        list->forceActiveFocus(Qt::TabFocusReason);
        // A Tab focus on the list lands on row 0, the newest message.
        QTRY_COMPARE(nameOf(focus()), message(0)); // the newest, at the bottom
        QVERIFY(entryOf(focus())->property("toolbarShown").toBool());
        QQuickItem *newest = entryOf(focus());

        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(nameOf(focus()), message(1));
        QVERIFY(entryOf(focus())->property("toolbarShown").toBool());
        // Moving focus hides the previous message's toolbar, so only the focused message shows
        // one.
        QVERIFY(!newest->property("toolbarShown").toBool());
        QTest::keyClick(window, Qt::Key_Home);
        QCOMPARE(nameOf(focus()), message(2));
        QTest::keyClick(window, Qt::Key_Up); // stays on the oldest
        QCOMPARE(nameOf(focus()), message(2));
        QTest::keyClick(window, Qt::Key_End);
        QCOMPARE(nameOf(focus()), message(0));
        QTest::keyClick(window, Qt::Key_Down); // stays on the newest
        QCOMPARE(nameOf(focus()), message(0));
    }

    void keysActOnTheFocusedMessage()
    {
        history()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(nameOf(focus()), message(0));
        QTest::keyClick(window, Qt::Key_Up);
        // After Up the focus is on bob's message, id 2. R makes it the reply target and moves
        // focus to the composer's text edit.
        QTest::keyClick(window, Qt::Key_R);
        QVERIFY(f->view->replying());
        QCOMPARE(f->view->replyTargetId()->text(), QStringLiteral("2"));
        QTRY_VERIFY(focus() && focus()->inherits("QQuickTextEdit"));

        // Tab leaves the composer and types nothing.
        f->view->setDraft(QStringLiteral("draft"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(f->view->draft(), QStringLiteral("draft"));
        QVERIFY(!focus() || !focus()->inherits("QQuickTextEdit"));
    }

    void pickerTakesAndGivesBackTheFocus()
    {
        history()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(nameOf(focus()), message(0));
        // "+" is sent with Shift. It opens the reaction picker for the focused message, id 3.
        QTest::keyClick(window, Qt::Key_Plus, Qt::ShiftModifier);
        QCOMPARE(f->view->pickerMessageId(), QStringLiteral("3"));
        // Picker buttons have accessible names starting with "Реакция ". Right moves to a
        // differently named one, and Escape closes the picker and returns focus to the message.
        QTRY_VERIFY(nameOf(focus()).startsWith(QStringLiteral("Реакция ")));
        const QString first = nameOf(focus());
        QTest::keyClick(window, Qt::Key_Right);
        QVERIFY(nameOf(focus()).startsWith(QStringLiteral("Реакция ")) && nameOf(focus()) != first);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(f->view->pickerMessageId(), QString());
        QTRY_COMPARE(nameOf(focus()), message(0));
    }

    void menuKeysOpenTheMessageMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeysOpenTheMessageMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        history()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(nameOf(focus()), message(0));
        // The table stores key and modifiers as ints; they are cast back here.
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(menuOpen());
        QTRY_COMPARE(nameOf(focus()), QStringLiteral("Ответить")); // the first item
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!menuOpen());
        QTRY_COMPARE(nameOf(focus()), message(0));

        // The first item by Enter.
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(nameOf(focus()), QStringLiteral("Ответить"));
        // Return activates the first menu item, "Ответить", so the view enters reply mode.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(f->view->replying());
    }

    // Assistive technology sees the message's actions and can run them; the toolbar's
    // buttons take presses while hidden.
    void actionsAreAccessible()
    {
        history()->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(nameOf(focus()), message(0));
        QTest::keyClick(window, Qt::Key_Up); // bob's: no edit, no delete for a member
        QAccessibleInterface *other = QAccessible::queryAccessibleInterface(focus());
        QVERIFY(other && other->actionInterface());
        QStringList names = other->actionInterface()->actionNames();
        QVERIFY(names.contains("Ответить") && names.contains("Добавить реакцию"));
        QVERIFY(!names.contains("Изменить") && !names.contains("Удалить"));

        QTest::keyClick(window, Qt::Key_Home); // own
        QAccessibleInterface *own = QAccessible::queryAccessibleInterface(focus());
        names = own->actionInterface()->actionNames();
        QVERIFY(names.contains("Изменить") && names.contains("Удалить"));
        // Runs the edit action through the accessibility interface. It puts the message's body,
        // "first", into the draft.
        own->actionInterface()->doAction(QStringLiteral("Изменить"));
        QVERIFY(f->view->editing());
        QCOMPARE(f->view->draft(), QStringLiteral("first"));

        // Every toolbar button is enabled, also on messages nobody points at.
        for (QQuickItem *b : all("QQuickButton")) {
            const QString name = nameOf(b);
            if (name == "Ответить" || name == "Добавить реакцию")
                QVERIFY2(b->isEnabled(), qPrintable(name));
        }
    }
};

QTEST_MAIN(MessageKeysTest)
#include "tst_message_keys.moc"
