// The shared view elements in a real (offscreen) window: the dialog's focus,
// Escape and backdrop rules, and the tooltip layer's timing and placement.
#include "AccessibleExtras.h"
#include "AccessibleStates.h"
#include "SvgImage.h"
#include "TooltipLayer.h"

#include <QAccessible>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)

using namespace lumetra;

namespace {

const char *DialogScene = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lumetra.App
ApplicationWindow {
    width: 800; height: 600; visible: true
    property bool flag: false
    property int dismissals: 0
    property alias dialog: dlg
    TextField { objectName: "outside"; x: 10; y: 10; width: 100 }
    AppDialog {
        id: dlg
        title: "Проверка"
        isOpen: flag
        onDismissed: { flag = false; dismissals++ }
        TextField { objectName: "readonly"; readOnly: true; width: 200; text: "только чтение" }
        CheckBox { objectName: "check"; text: "флажок" }
        Switch { text: "переключатель" }
        Slider { from: 0; to: 100; value: 50 }
        RadioButton { text: "вариант" }
        TextField { objectName: "editable"; width: 200 }
    }
}
)";

// Labelled fields, one masked, one shown, and a busy button.
const char *FieldsScene = R"(
import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
ApplicationWindow {
    width: 400; height: 300; visible: true
    property bool working: false
    Column {
        FormField { objectName: "password"; width: 200; label: "Пароль"; echoMode: TextInput.Password; text: "secret" }
        TextField { objectName: "masked"; width: 200; echoMode: TextInput.Password
                    Accessible.role: Accessible.EditableText; AccessibleExtras.label: "Код" }
        LButton { objectName: "send"; text: "Отправить"; busy: working }
    }
}
)";

const char *TooltipScene = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lumetra.App
ApplicationWindow {
    width: 800; height: 600; visible: true
    property alias overlay: tips
    Button { objectName: "top"; x: 100; y: 0; width: 80; height: 30; Tip.text: "Сверху"; Accessible.name: "top" }
    Button { objectName: "middle"; x: 300; y: 300; width: 80; height: 30; Tip.text: "Настройки" }
    Button { objectName: "edge"; x: 760; y: 300; width: 40; height: 30; Tip.text: "Очень длинная подсказка у края" }
    Button { objectName: "plain"; x: 500; y: 300; width: 80; height: 30 }
    Rectangle {
        Tip.rail: true
        x: 0; y: 200; width: 72; height: 300; color: "black"
        Rectangle { objectName: "tile"; x: 12; y: 12; width: 48; height: 48; Tip.text: "Сообщество"
            Rectangle { objectName: "tileInner"; anchors.centerIn: parent; width: 10; height: 10 } }
    }
    TooltipOverlay { id: tips; parent: T.Overlay.overlay; targetWindow: Window.window }
}
)";

// A view named by address: `wanted` and the two values it is given come from the window.
const char *ViewLoaderScene = R"(
import QtQuick
import Lumetra.App
Window {
    width: 200; height: 200; visible: true
    property bool wanted: false
    property string label: "первый"
    property bool open: false
    property url viewUrl
    property alias loader: vl
    ViewLoader {
        id: vl
        wanted: parent.Window.window.wanted
        view: parent.Window.window.viewUrl
        viewProperties: ({ label: parent.Window.window.label, open: Qt.binding(() => parent.Window.window.open) })
    }
}
)";

} // namespace

class ViewElementsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    QQuickWindow *load(const char *scene)
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(QByteArray(scene));
        if (engine->rootObjects().isEmpty())
            return nullptr;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    QQuickItem *find(const char *name)
    {
        for (QObject *o : engine->rootObjects())
            if (auto *i = o->findChild<QQuickItem *>(QLatin1String(name)))
                return i;
        return nullptr;
    }
    QObject *dialog() { return window->property("dialog").value<QObject *>(); }
    QQuickItem *card() { return dialog()->property("background").value<QQuickItem *>(); }
    QPoint centre(QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }

    void openDialog()
    {
        window->setProperty("flag", true);
        QTRY_VERIFY(dialog()->property("opened").toBool());
    }

private slots:
    void viewLoaderBuildsOnlyWhileWanted();
    void cleanup()
    {
        engine.reset();
        window = nullptr;
    }

    void dialogFocusesTheFirstEditableInput()
    {
        QVERIFY(load(DialogScene));
        openDialog();
        // Read-only fields, check boxes, switches, sliders and radio buttons are passed
        // over: the first key press types into the editable field.
        QTRY_COMPARE(window->activeFocusItem(), find("editable"));
        QCOMPARE(card()->width(), 460.0);
    }

    // The label the accessibility hook gives a field (Qt 6.4's AT-SPI bridge reads no
    // Accessible.name from a masked one; e2e_keyboard finds the password field by it),
    // and busy as a state.
    void fieldsAndButtonsAnnounceThemselves()
    {
        installAccessibleStates();
        QVERIFY(load(FieldsScene));
        const auto face = [this](const char *name) {
            QQuickItem *holder = find(name);
            QQuickItem *item = holder && holder->property("field").isValid()
                                   ? holder->property("field").value<QQuickItem *>() : holder;
            return QAccessible::queryAccessibleInterface(item);
        };
        // The hook names a field by its label alone.
        QVERIFY(face("masked"));
        QCOMPARE(face("masked")->text(QAccessible::Name), QStringLiteral("Код"));
        // Every form field carries its label there.
        QQuickItem *password = find("password")->property("field").value<QQuickItem *>();
        QVERIFY(AccessibleExtras::of(password));
        QCOMPARE(AccessibleExtras::of(password)->label(), QStringLiteral("Пароль"));
        QCOMPARE(face("password")->text(QAccessible::Name), QStringLiteral("Пароль"));

        QAccessibleInterface *button = face("send");
        QVERIFY(!button->state().busy);
        window->setProperty("working", true);
        QVERIFY(button->state().busy);
    }

    void dialogWidthFollowsSizeAndWindow_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<qreal>("expected");
        QTest::newRow("sm") << "sm" << 800 << 460.0;
        QTest::newRow("md") << "md" << 800 << 600.0;
        QTest::newRow("lg, window narrower") << "lg" << 800 << 768.0;
        QTest::newRow("lg, wide window") << "lg" << 1200 << 880.0;
        QTest::newRow("sm, narrow window") << "sm" << 400 << 368.0;
    }

    void dialogWidthFollowsSizeAndWindow()
    {
        QFETCH(QString, size);
        QFETCH(int, windowWidth);
        QFETCH(qreal, expected);
        QVERIFY(load(DialogScene));
        window->setWidth(windowWidth);
        dialog()->setProperty("size", size);
        openDialog();
        QTRY_COMPARE(dialog()->property("width").toReal(), expected);
        QVERIFY(dialog()->property("height").toReal() <= window->height() - 48);
    }

    void everyIconIsALineDrawing()
    {
        const QStringList names{"hash", "speaker", "mic", "micOff", "headphones", "headphonesOff", "phoneOff",
                                "settings", "logout", "logIn", "plus", "link", "chevronDown", "chevronRight",
                                "users", "userPlus", "search", "x", "reply", "pencil", "trash", "smile", "copy",
                                "check", "crown", "shield", "send", "eye", "eyeOff", "folder", "radio", "ban",
                                "info", "keyboard", "monitor", "refresh", "external", "menu"};
        for (const QString &name : names) {
            const QByteArray svg = SvgImage::load(":/Lumetra/App/icons/" + name + ".svg");
            QVERIFY2(!svg.isEmpty(), qPrintable(name));
            QVERIFY2(svg.contains("viewBox=\"0 0 24 24\"") && svg.contains("stroke-width=\"2\"")
                         && svg.contains("stroke-linecap=\"round\"") && svg.contains("stroke-linejoin=\"round\"")
                         && svg.contains("fill=\"none\"") && svg.contains("currentColor"),
                     qPrintable(name));
            QSvgRenderer renderer(svg);
            QVERIFY2(renderer.isValid(), qPrintable(name));
        }
        QVERIFY(QSvgRenderer(SvgImage::load(":/Lumetra/App/logo.svg")).isValid());
    }

    void escapeClosesAndClearsTheFlag()
    {
        QVERIFY(load(DialogScene));
        openDialog();
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog()->property("visible").toBool());
        QCOMPARE(window->property("flag").toBool(), false);
        QCOMPARE(window->property("dismissals").toInt(), 1);
        // The owner's flag opens it again.
        openDialog();
    }

    void backdropNeedsPressAndReleaseOutside_data()
    {
        QTest::addColumn<bool>("pressInside");
        QTest::addColumn<bool>("releaseInside");
        QTest::addColumn<bool>("closes");
        QTest::newRow("press and release on the backdrop") << false << false << true;
        QTest::newRow("drag from the card out") << true << false << false;
        QTest::newRow("drag from the backdrop in") << false << true << false;
        QTest::newRow("click inside") << true << true << false;
    }

    void backdropNeedsPressAndReleaseOutside()
    {
        QFETCH(bool, pressInside);
        QFETCH(bool, releaseInside);
        QFETCH(bool, closes);
        QVERIFY(load(DialogScene));
        openDialog();
        QTest::qWait(250); // let the opening transition settle
        const QPoint inside = centre(card());
        const QPoint outside(20, window->height() - 20);
        QTest::mousePress(window, Qt::LeftButton, {}, pressInside ? inside : outside);
        QTest::mouseMove(window, releaseInside ? inside : outside);
        QTest::mouseRelease(window, Qt::LeftButton, {}, releaseInside ? inside : outside);
        if (closes) {
            QTRY_COMPARE(window->property("flag").toBool(), false);
        } else {
            QTest::qWait(50);
            QCOMPARE(window->property("flag").toBool(), true);
            QVERIFY(dialog()->property("visible").toBool());
        }
    }

    void dialogIsModal()
    {
        QVERIFY(load(DialogScene));
        openDialog();
        QTest::qWait(250);
        auto *outside = find("outside");
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(outside));
        QVERIFY(!outside->hasActiveFocus());
    }

    void hoverShowsAfterTheDelayAbove()
    {
        QVERIFY(load(TooltipScene));
        auto *layer = window->property("overlay").value<QObject *>()->property("tooltipLayer").value<TooltipLayer *>();
        QVERIFY(layer);
        auto *middle = find("middle");
        QTest::mouseMove(window, centre(middle));
        QCOMPARE(layer->target(), middle);
        QTest::qWait(200);
        QVERIFY(!layer->shown());
        QTRY_VERIFY(layer->shown());
        QCOMPARE(layer->text(), QStringLiteral("Настройки"));
        // Centred above with an 8 px gap.
        const QSizeF tip = layer->tipSize();
        QVERIFY(tip.width() > 0);
        QCOMPARE(layer->y(), int(std::floor(300 - tip.height() - 8 + 0.5)));
        QCOMPARE(layer->x(), int(std::floor(340 - tip.width() / 2 + 0.5)));
        // A press anywhere hides it.
        QTest::mousePress(window, Qt::LeftButton, {}, centre(middle));
        QVERIFY(!layer->shown());
        QTest::mouseRelease(window, Qt::LeftButton, {}, centre(middle));
    }

    void scrollingHidesAndCancelsAPendingShow()
    {
        QVERIFY(load(TooltipScene));
        auto *layer = window->property("overlay").value<QObject *>()->property("tooltipLayer").value<TooltipLayer *>();
        layer->setDelay(0);
        const QPoint at = centre(find("middle"));
        QTest::mouseMove(window, QPoint(at.x() + 1, at.y()));
        QTest::mouseMove(window, at);
        QTRY_VERIFY(layer->shown());
        QWheelEvent wheel(at, window->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QVERIFY(!layer->shown());
        QCOMPARE(layer->target(), nullptr);
        // A pending show is cancelled as well.
        layer->setDelay(200);
        QTest::mouseMove(window, centre(find("edge")));
        QCOMPARE(layer->target(), find("edge"));
        QCoreApplication::sendEvent(window, &wheel);
        QTest::qWait(300);
        QVERIFY(!layer->shown());
    }

    void movingToAnotherControlRestartsTheDelay()
    {
        QVERIFY(load(TooltipScene));
        auto *layer = window->property("overlay").value<QObject *>()->property("tooltipLayer").value<TooltipLayer *>();
        QTest::mouseMove(window, centre(find("middle")));
        QTest::qWait(250);
        QTest::mouseMove(window, centre(find("edge")));
        QTest::qWait(250);
        QVERIFY(!layer->shown()); // 500 ms of hovering, but only 250 on this one
        QTRY_VERIFY(layer->shown());
        QCOMPARE(layer->text(), QStringLiteral("Очень длинная подсказка у края"));
        // Kept 6 px inside the right edge.
        QCOMPARE(layer->x(), int(std::floor(800 - layer->tipSize().width() - 6 + 0.5)));
        // Onto an element without a tooltip: hidden.
        QTest::mouseMove(window, centre(find("plain")));
        QVERIFY(!layer->shown());
        QCOMPARE(layer->target(), nullptr);
    }

    void placementBelowAtTheTopAndRightInTheRail()
    {
        QVERIFY(load(TooltipScene));
        auto *layer = window->property("overlay").value<QObject *>()->property("tooltipLayer").value<TooltipLayer *>();
        layer->setDelay(0);
        QTest::mouseMove(window, centre(find("top")));
        QTRY_VERIFY(layer->shown());
        QCOMPARE(layer->y(), 30 + 8);
        // Hovering an inner part of a rail tile shows the tile's tooltip on the right.
        QTest::mouseMove(window, centre(find("tileInner")));
        QTRY_VERIFY(layer->shown());
        QCOMPARE(layer->text(), QStringLiteral("Сообщество"));
        QCOMPARE(layer->x(), 12 + 48 + 12);
        QCOMPARE(layer->y(), int(std::floor(200 + 12 + 24 - layer->tipSize().height() / 2 + 0.5)));
    }

    void keyboardFocusShowsAtOnceMouseFocusDoesNot()
    {
        QVERIFY(load(TooltipScene));
        auto *layer = window->property("overlay").value<QObject *>()->property("tooltipLayer").value<TooltipLayer *>();
        window->requestActivate();
        auto *middle = find("middle");
        middle->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(layer->shown());
        QCOMPARE(layer->text(), QStringLiteral("Настройки"));
        // Focus leaving hides it; mouse focus shows nothing.
        find("top")->forceActiveFocus(Qt::MouseFocusReason);
        QVERIFY(!layer->shown());
        QTest::qWait(30);
        QVERIFY(!layer->shown());
    }

    void touchNeverShows()
    {
        QVERIFY(load(TooltipScene));
        auto *layer = window->property("overlay").value<QObject *>()->property("tooltipLayer").value<TooltipLayer *>();
        layer->setDelay(0);
        // Shown by the mouse first, so the touch visibly reaches the layer.
        QTest::mouseMove(window, centre(find("top")));
        QTRY_VERIFY(layer->shown());
        auto *touch = QTest::createTouchDevice();
        QTest::touchEvent(window, touch).press(0, centre(find("middle")));
        QVERIFY(!layer->shown());
        QTest::touchEvent(window, touch).move(0, centre(find("middle")));
        QTest::qWait(30);
        QVERIFY(!layer->shown());
        QTest::touchEvent(window, touch).release(0, centre(find("middle")));
        QTest::qWait(30);
        QVERIFY(!layer->shown());
    }
};

void ViewElementsTest::viewLoaderBuildsOnlyWhileWanted()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("View.qml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { required property string label; property bool open }\n");
    file.close();

    engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->loadData(QByteArray(ViewLoaderScene));
    QVERIFY(!engine->rootObjects().isEmpty());
    QObject *root = engine->rootObjects().first();
    root->setProperty("viewUrl", QUrl::fromLocalFile(file.fileName()));
    auto *loader = root->property("loader").value<QObject *>();
    QVERIFY(loader);
    const auto item = [&] { return loader->property("item").value<QObject *>(); };

    QVERIFY(!item()); // not wanted: nothing read, nothing built
    root->setProperty("wanted", true);
    QTRY_VERIFY(item());
    QCOMPARE(item()->property("label").toString(), QString("первый"));
    // A value given with Qt.binding stays bound; a plain value is read once.
    root->setProperty("open", true);
    QCOMPARE(item()->property("open").toBool(), true);
    root->setProperty("label", QString("второй"));
    QCOMPARE(item()->property("label").toString(), QString("первый"));

    root->setProperty("wanted", false);
    QTRY_VERIFY(!item());
    // Built again, it reads the values as they are now.
    root->setProperty("wanted", true);
    QTRY_VERIFY(item());
    QCOMPARE(item()->property("label").toString(), QString("второй"));
    QCOMPARE(item()->property("open").toBool(), true);
}

QTEST_MAIN(ViewElementsTest)
#include "tst_view_elements.moc"
