// The settings view and the update notice in a real (offscreen) window: which
// sections show with and without the host, the key recorder driven by key
// events, and the notice taking room only while an update is known.
#include "quickitems.h"
#include "DesktopSettings.h"
#include "FakeHost.h"
#include "KeyValueStore.h"
#include "Preferences.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Links the statically built QML modules, so the Lumetra.App and Lumetra.Desktop imports in Scene
// resolve.
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_DesktopPlugin)

using namespace lumetra;

namespace {

// The notice sits above the view in one Column, so its height shows whether it takes room. The
// device Component is the test's own content, found by its accessible name. The "elsewhere" field
// gives focus a place outside the view.
const char *Scene =
    "import QtQuick\n"
    "import QtQuick.Controls.Basic\n"
    "import Lumetra.App\n"
    "import Lumetra.Desktop\n"
    "ApplicationWindow {\n"
    "    width: 900; height: 700; visible: true\n"
    "    property alias view: view\n"
    "    property alias notice: notice\n"
    "    Column {\n"
    "        width: parent.width\n"
    "        UpdateNotice { id: notice; width: parent.width; update: settingsController.update }\n"
    "        DesktopSettingsView { id: view; width: parent.width; settings: settingsController\n"
    "            audioDeviceSettings: Component { Text { text: \"devices\"; Accessible.name: \"device selectors\" } } }\n"
    "        TextField { objectName: \"elsewhere\"; width: 100 }\n"
    "    }\n"
    "}\n";

// Members are built in declaration order (preferences needs store, settings needs host and
// preferences), and window is destroyed first, before the engine and the settings it uses.
struct Window
{
    MemoryKeyValueStore store;
    Preferences preferences{&store};
    FakeHost host;
    DesktopSettings settings{host, preferences};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    explicit Window(bool present) : host(present) {}

    // Exposes settings as settingsController before creating the scene. Returns false, after
    // printing the errors, when creation fails, or if the window is never exposed.
    bool load()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.rootContext()->setContextProperty(QStringLiteral("settingsController"), &settings);
        QQmlComponent component(&engine);
        component.setData(Scene, QUrl(QStringLiteral("qrc:/settings-scene.qml")));
        // qobject_cast gives null when the root is not a QQuickWindow, which takes the same error
        // path as a failed create.
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            qWarning() << component.errors();
            return false;
        }
        return QTest::qWaitForWindowExposed(window.get());
    }
    QList<QQuickItem *> items() { return test::itemsOf(window.get()); }
    QQuickItem *find(const QString &name) { return test::findByObjectName(window.get(), name); }
    int visibleNamed(const QString &name) { return test::countVisibleNamed(window.get(), name); }
    void click(QQuickItem *item)
    {
        // Maps the item's centre to scene coordinates, because mouseClick takes positions in the
        // window.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
};

} // namespace

class SettingsViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Any warning, including a QML binding warning from the scene, fails the test.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    // Without a host, only the voice settings show: no section list, no hotkey or tray controls,
    // and no host call even after start().
    void withoutHostOnlyVoice()
    {
        Window w(false);
        QVERIFY(w.load());
        w.settings.start();
        QCOMPARE(w.visibleNamed(QStringLiteral("Разделы настроек")), 0);
        QCOMPARE(w.visibleNamed(QStringLiteral("Настройки приложения")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Громкость моего микрофона")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Эхоподавление")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Глобальные сочетания")), 0);
        QCOMPARE(w.visibleNamed(QStringLiteral("Сворачивать в трей")), 0);
        QVERIFY(w.find(QStringLiteral("audio-device-settings")));
        QCOMPARE(w.visibleNamed(QStringLiteral("device selectors")), 1); // the voice panel's piece in its place
        QVERIFY(w.host.calls.isEmpty());
    }

    void sectionsWithHost()
    {
        Window w(true);
        w.host.updater = true;
        // The host offers an update from 0.1.51 to 0.1.52 before the scene loads. The notice must
        // have zero height until start() has run.
        w.host.offeredUpdate = UpdateHandle{3, QStringLiteral("0.1.51"), QStringLiteral("0.1.52"), {}, {}, {}};
        QVERIFY(w.load());
        const qreal emptyNotice = w.window->property("notice").value<QQuickItem *>()->height();
        QCOMPARE(emptyNotice, 0.0);
        w.settings.start();
        // QTRY, because the sections arrive with the host's asynchronous replies.
        QTRY_COMPARE(w.settings.sections().size(), 4);
        QTRY_COMPARE(w.visibleNamed(QStringLiteral("Обновления")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Разделы настроек")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Версия 0.1.51")), 1);
        // The notice shows at the top while the dialog's update section is not even open.
        QTRY_COMPARE(w.visibleNamed(QStringLiteral("Доступна версия 0.1.52")), 1);
        QVERIFY(w.window->property("notice").value<QQuickItem *>()->height() > 0);
        QCOMPARE(w.visibleNamed(QStringLiteral("Обновить")), 1);

        // Strength slider only in the strong mode.
        QCOMPARE(w.visibleNamed(QStringLiteral("Сила")), 1);
        // Changing the preference directly updates the view through its bindings, without any
        // settings call.
        w.preferences.setNoiseMode(QStringLiteral("off"));
        QCOMPARE(w.visibleNamed(QStringLiteral("Сила")), 0);
        QCOMPARE(w.visibleNamed(QStringLiteral("Микрофон передаётся как есть")), 1);

        w.settings.setSection(QStringLiteral("app"));
        QCOMPARE(w.visibleNamed(QStringLiteral("Громкость моего микрофона")), 0);
        QCOMPARE(w.visibleNamed(QStringLiteral("Сворачивать в трей")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Запускать вместе с системой")), 1);
        // With an update known, the updates section shows the install action instead of the check
        // action.
        w.settings.setSection(QStringLiteral("updates"));
        QCOMPARE(w.visibleNamed(QStringLiteral("Установить")), 1);
        QCOMPARE(w.visibleNamed(QStringLiteral("Проверить")), 0);
    }

    // Drives the recorder with real key events delivered to the window, so the view must pass them
    // on to the controller.
    void keyRecorderInTheWindow()
    {
        Window w(true);
        QVERIFY(w.load());
        w.settings.start();
        w.settings.setSection(QStringLiteral("keys"));
        QQuickItem *button = w.find(QStringLiteral("microphoneHotkey-button"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->width() > 0);
        w.click(button);
        QCOMPARE(w.settings.recordingKey(), QStringLiteral("microphoneHotkey"));
        QCOMPARE(w.visibleNamed(QStringLiteral("Включить или выключить микрофон: Нажмите сочетание…")), 1);
        // A lone Ctrl press leaves recording on.
        QTest::keyPress(w.window.get(), Qt::Key_Control, Qt::ControlModifier);
        QVERIFY(w.settings.hotkeyRecording());
        QTest::keyClick(w.window.get(), Qt::Key_F8);
        QCOMPARE(w.settings.hotkeyError(), QStringLiteral("F8 используется для Push-to-talk."));
        QTest::keyClick(w.window.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.preferences.microphoneHotkey(), QStringLiteral("Ctrl+Shift+M"));
        QVERIFY(!w.settings.hotkeyRecording());
        QCOMPARE(w.visibleNamed(QStringLiteral("Включить или выключить микрофон: Ctrl+Shift+M")), 1);

        // Focus elsewhere stops a recording without a change.
        w.click(button);
        QVERIFY(w.settings.hotkeyRecording());
        // Clicking another focusable field stops recording and leaves the hotkey unchanged.
        w.click(w.find(QStringLiteral("elsewhere")));
        QVERIFY(!w.settings.hotkeyRecording());
        QCOMPARE(w.preferences.microphoneHotkey(), QStringLiteral("Ctrl+Shift+M"));
    }
};

// QTEST_MAIN, because the view needs a GUI application and a real window.
QTEST_MAIN(SettingsViewTest)
#include "tst_settings_view.moc"
