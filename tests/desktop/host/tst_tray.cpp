/*
 * Tests the tray menu and icon. init builds a fresh Tray for every test and data row and cleanup
 * deletes it, so no state carries over between them. Tests find actions by object name through
 * item(), set the voice state through the static applyVoiceState on the microphone and audio
 * items, trigger actions or emit the icon's activated signal, and watch openRequested, voiceToggle
 * and quitRequested with spies. ItemState pairs an action's label and enabled flag so that a whole
 * item compares in one QCOMPARE.
 */
#include "HostProcess.h"
#include "Tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

using namespace lumetra;

namespace {

struct ItemState {
    QString label;
    bool enabled;
    friend bool operator==(const ItemState &a, const ItemState &b)
    {
        return a.label == b.label && a.enabled == b.enabled;
    }
};

ItemState stateOf(const QAction *a)
{
    return {a->text(), a->isEnabled()};
}

// QCOMPARE finds this overload for ItemState, so a failure prints the label with on or off instead
// of raw bytes.
char *toString(const ItemState &s)
{
    return QTest::toString(QStringLiteral("%1 (%2)").arg(s.label, s.enabled ? "on" : "off"));
}

} // namespace

// Required for QTest::addColumn<ItemState> and QFETCH in voiceState.
Q_DECLARE_METATYPE(ItemState)

class TrayTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initialMenu();
    void voiceState_data();
    void voiceState();
    void callEndedDeafenedKeepsTheSoundLabel();
    void menuChoices_data();
    void menuChoices();
    void iconEvents_data();
    void iconEvents();
    void voiceStateNeedsBothItems();

private:
    Tray *m_tray = nullptr;
};

void TrayTest::init()
{
    m_tray = new Tray;
    QString error;
    // A build failure stops the test and shows the error the tray reported.
    QVERIFY2(m_tray->build(&error), qPrintable(error));
}

void TrayTest::cleanup()
{
    delete m_tray;
    m_tray = nullptr;
}

void TrayTest::initialMenu()
{
    // The expected menu is exactly four actions, in this order, with no separators and no keyboard
    // shortcuts.
    const QList<QAction *> actions = m_tray->menu()->actions();
    QStringList ids;
    for (QAction *a : actions) {
        ids.append(a->objectName());
        QVERIFY(!a->isSeparator());
        QVERIFY(a->shortcut().isEmpty());
    }
    QCOMPARE(ids, (QStringList {"open", "microphone", "audio", "quit"}));
    QCOMPARE(stateOf(actions[0]), (ItemState {"Открыть Lumetra", true}));
    // Both voice items start disabled, with the labels for microphone off and sound not deafened.
    QCOMPARE(stateOf(actions[1]), (ItemState {"Включить микрофон", false}));
    QCOMPARE(stateOf(actions[2]), (ItemState {"Отключить входящий звук", false}));
    QCOMPARE(stateOf(actions[3]), (ItemState {"Выход", true}));
    QCOMPARE(m_tray->icon()->toolTip(), QStringLiteral("Lumetra"));
    QCOMPARE(m_tray->icon()->contextMenu(), m_tray->menu());
    QVERIFY(!m_tray->icon()->icon().isNull());
}

void TrayTest::voiceState_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("deaf");
    QTest::addColumn<ItemState>("micItem");
    QTest::addColumn<ItemState>("soundItem");

    QTest::newRow("initial values") << false << false << false
                                    << ItemState {"Включить микрофон", false}
                                    << ItemState {"Отключить входящий звук", false};
    QTest::newRow("connected, mic on, sound on") << true << true << false
                                                 << ItemState {"Выключить микрофон", true}
                                                 << ItemState {"Отключить входящий звук", true};
    QTest::newRow("connected, mic off, deafened") << true << false << true
                                                  << ItemState {"Включить микрофон", true}
                                                  << ItemState {"Включить входящий звук", true};
    // While disconnected, the labels still follow the microphone and deaf flags, but the items
    // stay disabled.
    QTest::newRow("labels follow while disconnected") << false << true << true
                                                      << ItemState {"Выключить микрофон", false}
                                                      << ItemState {"Включить входящий звук", false};
}

void TrayTest::voiceState()
{
    QFETCH(bool, connected);
    QFETCH(bool, microphone);
    QFETCH(bool, deaf);
    QFETCH(ItemState, micItem);
    QFETCH(ItemState, soundItem);

    // From a state opposite to the wanted one, so every field has to change.
    QString error;
    // Applying the inverse first means a call that left the labels or flags untouched would fail
    // the comparison.
    QVERIFY(Tray::applyVoiceState(m_tray->microphoneItem(), m_tray->audioItem(), !connected,
                                  !microphone, !deaf, &error));
    QVERIFY(Tray::applyVoiceState(m_tray->microphoneItem(), m_tray->audioItem(), connected,
                                  microphone, deaf, &error));
    QCOMPARE(stateOf(m_tray->microphoneItem()), micItem);
    QCOMPARE(stateOf(m_tray->audioItem()), soundItem);
    // Voice changes must never touch the open and quit items.
    QCOMPARE(stateOf(m_tray->item("open")), (ItemState {"Открыть Lumetra", true}));
    QCOMPARE(stateOf(m_tray->item("quit")), (ItemState {"Выход", true}));
}

void TrayTest::callEndedDeafenedKeepsTheSoundLabel()
{
    // The front-end reports a call that ended while deafened as connected and
    // microphone false with deaf unchanged.
    QString error;
    QVERIFY(Tray::applyVoiceState(m_tray->microphoneItem(), m_tray->audioItem(), true, true, true, &error));
    // Only the microphone wording resets; deaf stays true, so the sound item keeps its deafened
    // label while it is disabled.
    QVERIFY(Tray::applyVoiceState(m_tray->microphoneItem(), m_tray->audioItem(), false, false, true, &error));
    QCOMPARE(stateOf(m_tray->microphoneItem()), (ItemState {"Включить микрофон", false}));
    QCOMPARE(stateOf(m_tray->audioItem()), (ItemState {"Включить входящий звук", false}));
}

void TrayTest::menuChoices_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("opens");
    QTest::addColumn<QStringList>("toggles");
    QTest::addColumn<int>("quits");
    QTest::newRow("open") << "open" << 1 << QStringList {} << 0;
    QTest::newRow("microphone") << "microphone" << 0 << QStringList {"microphone"} << 0;
    QTest::newRow("audio") << "audio" << 0 << QStringList {"audio"} << 0;
    QTest::newRow("quit") << "quit" << 0 << QStringList {} << 1;
}

void TrayTest::menuChoices()
{
    QFETCH(QString, id);
    QFETCH(int, opens);
    QFETCH(QStringList, toggles);
    QFETCH(int, quits);
    QSignalSpy open(m_tray, &Tray::openRequested);
    QSignalSpy toggle(m_tray, &Tray::voiceToggle);
    QSignalSpy quit(m_tray, &Tray::quitRequested);

    // A disabled item cannot be chosen by the user, so connect first.
    QString error;
    // Connected with the microphone on, so both voice items are enabled and trigger actually fires
    // them.
    QVERIFY(Tray::applyVoiceState(m_tray->microphoneItem(), m_tray->audioItem(), true, true, false, &error));
    m_tray->item(id)->trigger();

    QCOMPARE(open.size(), opens);
    QStringList toggled;
    // voiceToggle carries the id of the item that was chosen, which is collected here for
    // comparison.
    for (const auto &args : std::as_const(toggle))
        toggled.append(args.at(0).toString());
    QCOMPARE(toggled, toggles);
    QCOMPARE(quit.size(), quits);

    // An unknown id emits nothing, so the total count of signals stays the same.
    m_tray->choose(QStringLiteral("nothing-like-it"));
    QCOMPARE(open.size() + toggle.size() + quit.size(), opens + int(toggles.size()) + quits);
}

void TrayTest::iconEvents_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("opens");
    // Only Trigger (a single click) opens the window; every other reason leaves openRequested
    // silent.
    QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << 1;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << 0;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 0;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
}

void TrayTest::iconEvents()
{
    QFETCH(int, reason);
    QFETCH(int, opens);
    QSignalSpy open(m_tray, &Tray::openRequested);
    // Emitting the icon's signal directly stands for a click, with no system tray needed.
    emit m_tray->icon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(open.size(), opens);
}

void TrayTest::voiceStateNeedsBothItems()
{
    QString error;
    // With the audio item missing, the call fails with this error and leaves the microphone item
    // in its initial state.
    QVERIFY(!Tray::applyVoiceState(m_tray->microphoneItem(), nullptr, true, true, true, &error));
    QCOMPARE(error, QStringLiteral("В меню значка в трее нет пунктов голоса."));   // reaches the voice panel
    QCOMPARE(stateOf(m_tray->microphoneItem()), (ItemState {"Включить микрофон", false}));
}

QTEST_MAIN(TrayTest)
#include "tst_tray.moc"
