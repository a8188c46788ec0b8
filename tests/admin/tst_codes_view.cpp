// The registration codes view in an offscreen window against the reference
// service: the new-codes area's rows, the filter counters and the empty text.
#include "quickitems.h"
#include "RegistrationCodes.h"
#include "client/memorysecretstore.h"
#include "client/serviceclient.h"
#include "servicekit.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Links the statically built app and admin QML modules into the test, so the scene's admin import
// resolves without plugin files on disk.
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_AdminPlugin)

using namespace lumetra;

namespace {
// The Flickable's content height follows the view's implicit height, so the view is laid out at
// its full natural height; codesController must already be a context property when this is
// created.
const char *Scene =
    "import QtQuick\n"
    "import QtQuick.Controls.Basic\n"
    "import Lumetra.Admin\n"
    "ApplicationWindow {\n"
    "    width: 880; height: 900; visible: true\n"
    "    Flickable { anchors.fill: parent; contentHeight: view.implicitHeight\n"
    "        RegistrationCodesView { id: view; width: parent.width; codes: codesController } }\n"
    "}\n";
} // namespace

// One service, one administrator and one window serve both test functions, which run in
// declaration order and share the controller's state; the second one therefore counts codes
// relative to what it finds.
class CodesViewTest : public QObject
{
    Q_OBJECT

    testkit::ServiceProcess m_service;
    // Raw HTTP client, used only to register the administrator account.
    std::unique_ptr<testkit::Client> m_http;
    testkit::User m_admin;
    MemorySecretStore m_secrets;
    // Client whose session belongs to the granted administrator; the controller sends its requests
    // through it.
    std::unique_ptr<ServiceClient> m_client;
    // Clipboard that accepts every write without storing anything, so copyAll always reports
    // success here.
    struct : ClipboardService
    {
        bool writeText(const QString &) override { return true; }
    } m_clipboard;
    // Declared before the engine and the window, so it is destroyed after them and outlives the
    // QML that refers to it.
    std::unique_ptr<RegistrationCodes> m_codes;
    // Members are destroyed in reverse order, so the window goes before the engine that created
    // it.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    QList<QQuickItem *> items() { return test::itemsOf(m_window.get()); }
    QQuickItem *find(const QString &name) { return test::findByObjectName(m_window.get(), name); }
    int visibleNamed(const QString &name) { return test::countVisibleNamed(m_window.get(), name); }
    // Waits up to 10 s for the controller's busy flag to drop; a timeout returns false so the
    // check fails instead of hanging.
    bool idle() { return QTest::qWaitFor([this] { return !m_codes->busy(); }, 10000); }

private slots:
    void initTestCase()
    {
        // Any Qt warning, including QML binding errors from the scene, fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY2(m_service.start(), qPrintable(m_service.output()));
        m_http = std::make_unique<testkit::Client>(m_service.api());
        m_admin = testkit::registerUser(*m_http, QStringLiteral("admin"));
        // The admin command's exit code 0 means the administrator right was granted.
        QCOMPARE(m_service.admin({QStringLiteral("grant"), m_admin.email}), 0);
        m_client = std::make_unique<ServiceClient>(m_service.api(), m_secrets);
        m_client->setSession(std::make_shared<const Session>(Session{m_admin.token, m_admin.refresh}));
        m_codes = std::make_unique<RegistrationCodes>(*m_client, m_clipboard);
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // Set before create, because the scene binds codes to this name when it is built.
        m_engine.rootContext()->setContextProperty(QStringLiteral("codesController"), m_codes.get());
        QQmlComponent component(&m_engine);
        component.setData(Scene, QUrl(QStringLiteral("qrc:/codes-scene.qml")));
        // qobject_cast gives null when creation failed or the root is not a window; the next check
        // then prints the component's errors.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        // Visibility and geometry checks below need a window that is actually exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void emptyThenBatches()
    {
        // Nothing requested while closed; nothing shown before the first answer.
        QCOMPARE(visibleNamed(QStringLiteral("Здесь пока пусто.")), 0);
        // Opening starts the first load; before it, the empty text is absent although no codes
        // exist.
        m_codes->setOpen(true);
        QVERIFY(idle());
        QCOMPARE(visibleNamed(QStringLiteral("Здесь пока пусто.")), 1);
        QCOMPARE(visibleNamed(QStringLiteral("Все · 0")), 1);
        QCOMPARE(visibleNamed(QStringLiteral("Свободные · 0")), 1);
        QCOMPARE(visibleNamed(QStringLiteral("Использованные · 0")), 1);
        QQuickItem *area = find(QStringLiteral("new-codes"));
        QVERIFY(area);
        // The new-codes area stays hidden until a batch has been created.
        QVERIFY(!area->isVisible());

        QVERIFY(m_codes->submit(QStringLiteral("5")));
        QVERIFY(idle());
        // Retried because the area's visibility can follow the controller's state only after the
        // event loop runs.
        QTRY_VERIFY(area->isVisible());
        QCOMPARE(area->property("lineCount").toInt(), 5);
        // Walks up the parents to the enclosing scroll view, whose height is the visible part of
        // the area.
        QQuickItem *scroll = area->parentItem();
        while (scroll && !scroll->inherits("QQuickScrollView"))
            scroll = scroll->parentItem();
        QVERIFY(scroll);
        // Viewport height with 5 lines, the reference for the 20-line case.
        const qreal fiveRows = scroll->height();
        // All five lines fit: the area shows them without scrolling.
        QVERIFY2(area->height() <= fiveRows + 1, qPrintable(QStringLiteral("%1 > %2").arg(area->height()).arg(fiveRows)));
        // The free counter now counts the 5 new codes.
        QCOMPARE(visibleNamed(QStringLiteral("Свободные · 5")), 1);
        QCOMPARE(visibleNamed(QStringLiteral("Коды тестеров")), 1);
        QCOMPARE(visibleNamed(QStringLiteral("Здесь пока пусто.")), 0);

        QVERIFY(m_codes->submit(QStringLiteral("20")));
        QVERIFY(idle());
        QCOMPARE(area->property("lineCount").toInt(), 20);
        // With 20 lines the viewport is capped at 8 rows.
        const qreal eightRows = scroll->height();
        // 8 rows, not 20: the area scrolls.
        const qreal line = area->property("contentHeight").toReal() / 20;
        // Guards against a zero or tiny line height that would let the next check pass trivially.
        QVERIFY(line > 5);
        // Growing from 5 to 8 rows adds 3 lines: with 20 px lines, a 100 px viewport must become
        // 160 px, within 1 px.
        QVERIFY2(qAbs((eightRows - fiveRows) - 3 * line) < 1,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(fiveRows).arg(eightRows).arg(line)));
        // The text is taller than its viewport, so it scrolls.
        QVERIFY(area->height() > eightRows);
        // Both batches are counted: 5 + 20 = 25.
        QCOMPARE(visibleNamed(QStringLiteral("Все · 25")), 1);

        m_codes->copyAll();
        // The copied mark appears because the stub clipboard accepts the write.
        QCOMPARE(visibleNamed(QStringLiteral("Готово")), 1);
        m_codes->setFilter(QStringLiteral("used"));
        // No code has been used yet, so the used filter shows the empty text.
        QCOMPARE(visibleNamed(QStringLiteral("Здесь пока пусто.")), 1);
        m_codes->setOpen(false);
        // Closing hides the new-codes area again.
        QVERIFY(!area->isVisible());
    }

    // Enter pressed twice in the number field makes one batch; an emptied field asks to
    // be filled, and its message goes as soon as a right number is typed.
    void enterTwiceMakesOneBatch()
    {
        m_codes->setOpen(true);
        QVERIFY(idle());
        // Relative count, since the previous test already created codes on this shared service.
        const int before = m_codes->totalCount();
        // Keeps the last visible text field in item order as the count field.
        QQuickItem *field = nullptr;
        for (QQuickItem *item : items())
            if (item->inherits("QQuickTextField") && item->isVisible())
                field = item;
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        // The field starts at the default count of 5.
        QCOMPARE(field->property("text").toString(), QStringLiteral("5"));
        // The second Return comes while the first batch may still be in flight; only one batch may
        // result.
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(idle());
        // Gives a late second request time to arrive before counting.
        QTest::qWait(200);
        QVERIFY(idle());
        QCOMPARE(m_codes->totalCount(), before + 5);
        QCOMPARE(m_codes->newCodes().size(), 5);

        // Deletes the single digit, leaving the field empty.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Return on an empty field only sets the required-field message.
        QCOMPARE(m_codes->countError(), QStringLiteral("Заполните это поле."));
        QTest::keyClick(m_window.get(), '3');
        // Typing a valid number clears the message at once, without submitting.
        QCOMPARE(m_codes->countError(), QString());
        QCOMPARE(m_codes->totalCount(), before + 5); // nothing sent
        m_codes->setOpen(false);
    }
};

QTEST_MAIN(CodesViewTest)
#include "tst_codes_view.moc"
