// The voice views load and bind to their controllers: the dock shows the state, its
// controls carry their names, the roster lists its entries.
#include "VoiceSessionFixture.h"
#include "imagetrap.h"

#include "AccessibleStates.h"
#include "VoicePanel.h"
#include "VoiceRoster.h"
#include "VoiceStack.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lumetra_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)

using namespace lumetra;
using namespace lumetra::test;

class VoiceSessionViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        initAudioRuntime();
        installAccessibleStates();
    }
    void views();
    void dockControls_data();
    void dockControls();
    void stackBuildsWithoutLoadingVoice();
    void markupNamesShownAsWritten();
};

namespace {
QQuickItem *findByName(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        const QVariant n = child->property("text");
        if (n.toString() == name)
            return child;
        if (QQuickItem *found = findByName(child, name))
            return found;
    }
    return nullptr;
}

// The item that assistive technology knows by `name`.
QQuickItem *findAccessible(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(child);
        if (a && a->text(QAccessible::Name) == name && child->isVisible())
            return child;
        if (QQuickItem *found = findAccessible(child, name))
            return found;
    }
    return nullptr;
}

bool reportedDisabled(QQuickItem *item)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
    return a && a->state().disabled;
}

// Opacity as drawn: the item's own times its ancestors'.
qreal shownOpacity(QQuickItem *item)
{
    qreal o = 1;
    for (; item; item = item->parentItem())
        o *= item->opacity();
    return o;
}

// The dock over `panel` with `properties`; null (with the reason logged) when it cannot be built.
std::unique_ptr<QQuickItem> makeDock(QQmlEngine &engine, VoicePanel &panel, QVariantMap properties)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import Lumetra.Voice\nVoicePanel {}", QUrl("qrc:/dock.qml"));
    properties.insert(QStringLiteral("controller"), QVariant::fromValue(&panel));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
}
} // namespace

void VoiceSessionViews::views()
{
    SessionFixture f;
    VoicePanel panel(*f.session);
    QQmlEngine engine;
    const std::unique_ptr<QQuickItem> item = makeDock(engine, panel, {{"width", 248}, {"height", 400}});
    QVERIFY(item);
    QQuickItem *root = item.get();
    QVERIFY(!root->isVisible());

    f.connect(voiceChannel("a", "Комната"), "t", {{"bob", "Bob", "", true}});
    QVERIFY(root->isVisible());
    QVERIFY(findByName(root, "В канале"));
    QVERIFY(findByName(root, "Комната"));
    f.room.simulateDisconnected(RoomDisconnectReason::ParticipantRemoved);
    QVERIFY(findByName(root, "Отключено"));
    QQuickItem *reconnect = findByName(root, "Подключиться снова");
    QVERIFY(reconnect && reconnect->isVisible());

    VoiceRoster roster;
    VoicePresenceEntry a{"c", "u1", "Анна", false}, b{"c", "u2", "", true};
    roster.setEntries({a, b});
    QQmlComponent list(&engine);
    list.setData("import Lumetra.Voice\nVoiceRoster { width: 200 }", QUrl("qrc:/roster.qml"));
    QVERIFY2(list.isReady(), qPrintable(list.errorString()));
    std::unique_ptr<QObject> rosterItem(list.createWithInitialProperties({{"roster", QVariant::fromValue(&roster)}}));
    QVERIFY2(rosterItem, qPrintable(list.errorString()));
    QCOMPARE(rosterItem->property("count").toInt(), 2);
    QCOMPARE(roster.data(roster.index(1), VoiceRoster::InitialsRole).toString(), QStringLiteral("?"));
}

void VoiceSessionViews::dockControls_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("sidebar") << 248; // Theme.sidebarWidth, at any window width
    QTest::newRow("narrower") << 212;
    QTest::newRow("narrowest") << 180;
}

// In a shown window at the sidebar's width and narrower: the leave button and the
// controls keep the dock's inner spacing from its right edge, also with push-to-talk's
// note shown (the longer one of a window without a host), and while push-to-talk is on
// the microphone button is disabled for assistive technology and drawn faded.
void VoiceSessionViews::dockControls()
{
    QFETCH(int, width);
    constexpr qreal kInnerSpacing = 8;    // Theme.space2
    constexpr qreal kDisabledOpacity = 0.4; // Theme.disabledOpacity
    SessionFixture f(/*hostPresent=*/false);
    VoicePanel panel(*f.session);
    QQmlEngine engine;
    const std::unique_ptr<QQuickItem> object = makeDock(engine, panel, {{"width", width}});
    QVERIFY(object);
    QQuickItem *dock = object.get();
    QQuickWindow window;
    window.resize(width + 40, 500);
    dock->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A long channel name must not push the button out either.
    f.connect(voiceChannel("a", QStringLiteral("Очень длинное название голосового канала")), "t",
              {{"bob", QStringLiteral("Борис Длинноименный-Участник"), "mega_admin", false}});
    // A frame drawn: the layouts have placed everything.
    const QImage joined = window.grabWindow();
    if (!qEnvironmentVariableIsEmpty("LUMETRA_VIEWS_SHOTS"))
        joined.save(QStringLiteral("%1/dock-%2.png").arg(qEnvironmentVariable("LUMETRA_VIEWS_SHOTS")).arg(width));
    const auto inside = [&](const QString &name) {
        QQuickItem *item = findAccessible(dock, name);
        if (!item)
            return QStringLiteral("no \"%1\"").arg(name);
        const QRectF box = item->mapRectToItem(dock, QRectF(0, 0, item->width(), item->height()));
        if (box.width() < 24 || box.left() < kInnerSpacing || box.right() > dock->width() - kInnerSpacing)
            return QStringLiteral("\"%1\" spans %2..%3 of %4").arg(name).arg(box.left()).arg(box.right()).arg(dock->width());
        return QString();
    };
    const QStringList controls{QStringLiteral("Выйти из канала"), QStringLiteral("Включить микрофон"),
                               QStringLiteral("Push-to-talk (F8)"), QStringLiteral("Отключить входящий звук"),
                               QStringLiteral("Участники: 2")};
    for (const QString &name : controls)
        QVERIFY2(inside(name).isEmpty(), qPrintable(inside(name)));

    QQuickItem *microphone = findAccessible(dock, QStringLiteral("Включить микрофон"));
    QVERIFY(microphone);
    QVERIFY(microphone->isEnabled());
    QVERIFY(!reportedDisabled(microphone));

    f.session->switchPushToTalk();
    f.settle();
    QVERIFY(f.session->pushToTalkOn());
    QVERIFY(!microphone->isEnabled());
    QVERIFY(reportedDisabled(microphone));
    QCOMPARE(shownOpacity(microphone), kDisabledOpacity);
    // Its press action, as assistive technology runs it, does nothing either.
    QAccessible::queryAccessibleInterface(microphone)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    f.settle();
    QVERIFY(f.session->pushToTalkOn());
    QVERIFY(!f.session->microphoneOn());
    QVERIFY(findByName(dock, QStringLiteral("удерживайте в окне, чтобы говорить")));
    const QImage withNote = window.grabWindow();
    if (!qEnvironmentVariableIsEmpty("LUMETRA_VIEWS_SHOTS"))
        withNote.save(QStringLiteral("%1/dock-%2-ptt.png").arg(qEnvironmentVariable("LUMETRA_VIEWS_SHOTS")).arg(width));
    for (const QString &name : controls)
        QVERIFY2(inside(name).isEmpty(), qPrintable(inside(name)));

    f.session->switchPushToTalk();
    f.settle();
    QVERIFY(!f.session->pushToTalkOn());
    QVERIFY(microphone->isEnabled());
    QVERIFY(!reportedDisabled(microphone));
    QVERIFY(shownOpacity(microphone) > kDisabledOpacity);
}

void VoiceSessionViews::stackBuildsWithoutLoadingVoice()
{
    MemorySecretStore secrets;
    ServiceClient client(QStringLiteral("http://127.0.0.1:9/api/v1"), secrets);
    MemoryKeyValueStore store;
    Preferences preferences(&store);
    FakeHost host;
    VirtualClock clock;
    VoiceStack stack(client, preferences, host, store, clock);
    auto session = stack.makeSession();
    VoicePanel panel(*session);
    session->start();
    QCOMPARE(panel.session(), session.get());
    QCOMPARE(panel.stateText(), QStringLiteral("Отключено"));
    QVERIFY(!panel.dockVisible());
    // A refused token (nothing listens on port 9) shows its message and leaves no channel.
    session->join(voiceChannel("x", "X"));
    QTRY_VERIFY(!session->busy());
    QVERIFY(!session->errorText().isEmpty());
    QVERIFY(!session->hasChannel());
    QVERIFY(panel.dockVisible());
    session->end();
}

// A participant named as an image tag: the dock's participant list and the roster under
// the channel show the name as written, and nothing asks for the image.
void VoiceSessionViews::markupNamesShownAsWritten()
{
    lumetra::test::ImageTrap images;
    QVERIFY(images.listening());
    const QString name = images.markupName();

    SessionFixture f;
    VoicePanel panel(*f.session);
    QQmlEngine engine;
    const std::unique_ptr<QQuickItem> dock = makeDock(engine, panel, {{"width", 248}});
    QVERIFY(dock);
    QQmlComponent list(&engine);
    list.setData("import Lumetra.Voice\nVoiceRoster { width: 248 }", QUrl("qrc:/roster.qml"));
    const QVariantList people{QVariantMap{{"id", "u1"}, {"display_name", name}, {"mega_admin", true}},
                              QVariantMap{{"id", "u2"}, {"display_name", "Анна"}, {"mega_admin", false}}};
    std::unique_ptr<QObject> rosterObject(list.createWithInitialProperties({{"people", people}}));
    QVERIFY2(rosterObject, qPrintable(list.errorString()));
    auto *roster = qobject_cast<QQuickItem *>(rosterObject.get());
    QQuickWindow window;
    window.resize(520, 600);
    dock->setParentItem(window.contentItem());
    roster->setParentItem(window.contentItem());
    roster->setX(260);
    dock->setObjectName(QStringLiteral("dock"));
    roster->setObjectName(QStringLiteral("roster"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.connect(voiceChannel("a", "Комната"), "t", {{"bob", name, "mega_admin", false}});
    QTRY_COMPARE(roster->property("count").toInt(), 2);

    for (QQuickItem *root : {dock.get(), roster}) {
        QTRY_VERIFY2(findByName(root, name), qPrintable(root->objectName()));
        QQuickItem *shown = findByName(root, name);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->property("textFormat").toInt(), int(Qt::PlainText));
    }
    // Both list items are known to assistive technology by the name as written.
    QVERIFY(findAccessible(roster, name));
    QVERIFY(findAccessible(dock.get(), name + QStringLiteral(", микрофон выключен")));
    // The volume slider reads its value as a percentage.
    f.session->setVolume(QStringLiteral("bob"), 35);
    QQuickItem *volume = findAccessible(dock.get(), QStringLiteral("Громкость ") + name);
    QVERIFY(volume);
    QTRY_COMPARE(QAccessible::queryAccessibleInterface(volume)->text(QAccessible::Description), QStringLiteral("35%"));
    // A microphone named as an image tag, unplugged while the sound server carries the
    // capture on: the dock's note names it as written.
    const QList<AudioDeviceInfo> listed = f.devices->devices();
    QList<AudioDeviceInfo> plugged = listed;
    plugged.append({kAudioInput, QStringLiteral("mic-m"), name});
    f.devices->setDevices(plugged);
    f.session->devices().select(kAudioInput, QStringLiteral("mic-m"));
    f.session->toggleMicrophone();
    QVERIFY(f.session->microphoneOn());
    f.devices->setDevices(listed);
    const QString note = QStringLiteral("Микрофон «%1» отключён, звук берётся с «USB».").arg(name);
    QCOMPARE(panel.devices()->movedNote(), note);
    QTRY_VERIFY(findByName(dock.get(), note));
    QVERIFY(findByName(dock.get(), note)->isVisible());
    QCOMPARE(findByName(dock.get(), note)->property("textFormat").toInt(), int(Qt::PlainText));
    window.grabWindow();
    QTest::qWait(500);
    QCOMPARE(images.requests(), 0);
}

QTEST_MAIN(VoiceSessionViews)
#include "tst_voice_session_views.moc"
