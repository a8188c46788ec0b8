// Text from outside the program is never read as markup: the project's text elements
// are plain by default, and every bare Text or Label in the views states its format
// (Qt's default, AutoText, renders anything that looks like HTML — and fetches its
// images). The views' tooltips go through the window's plain tooltip layer.
#include "imagetrap.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)

namespace {

// The body of the block that opens just before `from`.
QString blockBody(const QString &source, qsizetype from)
{
    int depth = 1;
    QChar quote;
    qsizetype i = from;
    for (; i < source.size() && depth > 0; ++i) {
        const QChar c = source[i];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            --depth;
        }
    }
    return source.mid(from, i - 1 - from);
}

// The body without its nested blocks: the element's own properties.
QString ownLevel(const QString &body)
{
    QString out;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'')
            quote = c;
        else if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        else if (depth == 0)
            out.append(c);
    }
    return out;
}

// The source with its line comments blanked (positions kept), so an apostrophe or a
// brace in a comment does not count.
QString withoutComments(QString source)
{
    QChar quote;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\n') {
            quote = QChar();
        } else if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'/' && i + 1 < source.size() && source[i + 1] == u'/') {
            for (; i < source.size() && source[i] != u'\n'; ++i)
                source[i] = u' ';
            --i;
        }
    }
    return source;
}

// "file:line: what" for every Text or Label element without a textFormat of its own,
// and every use of Qt's ToolTip (its text is AutoText).
QStringList findings(const QString &path, const QString &text)
{
    const QString source = withoutComments(text);
    static const QRegularExpression element(QStringLiteral(R"((?<![\w.])(Text|Label)\s*\{)"));
    static const QRegularExpression format(QStringLiteral(R"(\btextFormat\s*:)"));
    static const QRegularExpression toolTip(QStringLiteral(R"((?<![\w.])ToolTip\s*[.{])"));
    QStringList out;
    const auto lineOf = [&](qsizetype at) { return source.left(at).count(u'\n') + 1; };
    for (auto it = element.globalMatch(source); it.hasNext();) {
        const auto m = it.next();
        if (!ownLevel(blockBody(source, m.capturedEnd())).contains(format))
            out.append(QStringLiteral("%1:%2: %3 without textFormat").arg(path).arg(lineOf(m.capturedStart())).arg(m.captured(1)));
    }
    for (auto it = toolTip.globalMatch(source); it.hasNext();) {
        const auto m = it.next();
        out.append(QStringLiteral("%1:%2: ToolTip (use Tip.text)").arg(path).arg(lineOf(m.capturedStart())));
    }
    return out;
}

} // namespace

class PlainText : public QObject
{
    Q_OBJECT
private slots:
    void scannerFindsUnstatedFormats();
    void everyViewStatesItsFormat();
    void textElementsShowMarkupAsWritten();
};

void PlainText::scannerFindsUnstatedFormats()
{
    const QString sample = QStringList{
        QStringLiteral("Item {"),
        QStringLiteral("    Text { text: name }"),
        QStringLiteral("    Label {"),
        QStringLiteral("        text: \"a } b\""),
        QStringLiteral("        textFormat: Text.PlainText"),
        QStringLiteral("        Rectangle { Text { textFormat: Text.PlainText } }"),
        QStringLiteral("    }"),
        QStringLiteral("    Label {"),
        QStringLiteral("        Binding { textFormat: 1 }"),
        QStringLiteral("    }"),
        QStringLiteral("    // Text { text: name }"),
        QStringLiteral("    LText { text: name }"),
        QStringLiteral("    Button { ToolTip.text: name }"),
        QStringLiteral("}"),
    }.join(u'\n');
    const QStringList found = findings(QStringLiteral("x.qml"), sample);
    QCOMPARE(found, (QStringList{QStringLiteral("x.qml:2: Text without textFormat"),
                                 QStringLiteral("x.qml:8: Label without textFormat"),
                                 QStringLiteral("x.qml:13: ToolTip (use Tip.text)")}));
}

void PlainText::everyViewStatesItsFormat()
{
    QStringList found;
    int files = 0;
    for (QDirIterator it(QStringLiteral(LUMETRA_SOURCE_DIR "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        found += findings(QDir(QStringLiteral(LUMETRA_SOURCE_DIR)).relativeFilePath(file.fileName()),
                          QString::fromUtf8(file.readAll()));
        ++files;
    }
    QVERIFY(files > 0);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

// A name that is an image tag: LText and LLabel show it as written and nothing fetches
// the image; Qt's own Text beside them (the control) does fetch it.
void PlainText::textElementsShowMarkupAsWritten()
{
    lumetra::test::ImageTrap images;
    QVERIFY(images.listening());
    const QString name = images.markupName();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(400, 200);
    const auto make = [&](const char *type) -> QQuickItem * {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Lumetra.App\n") + type + " {}", QUrl("qrc:/plain.qml"));
        auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties({{"text", name}}));
        if (!item) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        return item;
    };
    QQuickItem *text = make("LText");
    QQuickItem *label = make("LLabel");
    QVERIFY(text && label);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QQuickItem *item : {text, label}) {
        QCOMPARE(item->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(item->property("text").toString(), name);
        // The tag's characters take room as written.
        QVERIFY(item->implicitWidth() > 100);
    }
    QTest::qWait(500);
    QCOMPARE(images.requests(), 0);

    // The check sees a fetch: Qt's Text with its default format asks for the image.
    QQuickItem *control = make("Text");
    QVERIFY(control);
    QTRY_VERIFY_WITH_TIMEOUT(images.requests() > 0, 5000);
}

QTEST_MAIN(PlainText)
#include "tst_plain_text.moc"
