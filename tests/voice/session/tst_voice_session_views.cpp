// The voice views load and bind to their controllers: the dock shows the state, its
// controls carry their names, the roster lists its entries.
#include "VoiceSessionFixture.h"

#include "VoicePanel.h"
#include "VoiceRoster.h"
#include "VoiceStack.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lumetra_VoicePlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)

using namespace lumetra;
using namespace lumetra::test;

class VoiceSessionViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { initAudioRuntime(); }
    void views();
    void stackBuildsWithoutLoadingVoice();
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
} // namespace

void VoiceSessionViews::views()
{
    SessionFixture f;
    VoicePanel panel(*f.session);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent dock(&engine);
    dock.setData("import Lumetra.Voice\nVoicePanel { width: 248; height: 400 }", QUrl("qrc:/dock.qml"));
    QVERIFY2(dock.isReady(), qPrintable(dock.errorString()));
    std::unique_ptr<QObject> item(dock.createWithInitialProperties({{"controller", QVariant::fromValue(&panel)}}));
    QVERIFY2(item, qPrintable(dock.errorString()));
    auto *root = qobject_cast<QQuickItem *>(item.get());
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

void VoiceSessionViews::stackBuildsWithoutLoadingVoice()
{
    MemorySecretStore secrets;
    ServiceClient client(QStringLiteral("http://127.0.0.1:9/api/v1"), secrets);
    MemoryKeyValueStore store;
    Preferences preferences(&store);
    FakeHost host;
    VoiceStack stack(client, preferences, host, store);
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

QTEST_MAIN(VoiceSessionViews)
#include "tst_voice_session_views.moc"
