// The client's command line: what each start asks for, from one parser.
#include "StartOptions.h"

#include <QTest>

using namespace lumetra;

class StartOptionsTest : public QObject
{
    Q_OBJECT
private slots:
    void serviceUrl_data();
    void serviceUrl();
    void link_data();
    void link();
    void switches_data();
    void switches();
};

void StartOptionsTest::serviceUrl_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("url");
    // The fallback handed to serviceUrlOr; it is returned only when no --service-url option is
    // given.
    const QString builtIn = "https://built.in/api/v1";
    QTest::newRow("none") << QStringList{"--no-host"} << builtIn;
    QTest::newRow("separate value") << QStringList{"--service-url", "http://localhost:1/api/v1"} << "http://localhost:1/api/v1";
    QTest::newRow("joined value") << QStringList{"--service-url=https://a.b/api/v1"} << "https://a.b/api/v1";
    // When the option is repeated, the last one wins, whichever form each one uses.
    QTest::newRow("last wins") << QStringList{"--service-url", "https://a/", "--service-url=https://b/"} << "https://b/";
    // A bare --service-url with no value gives an empty URL, not the fallback.
    QTest::newRow("missing value") << QStringList{"--service-url"} << "";
    QTest::newRow("after a link") << QStringList{"lumetra://invite/x", "--service-url=https://c/"} << "https://c/";
    // Unknown options around it do not stop the service URL from being found.
    QTest::newRow("among unknown options") << QStringList{"-platform", "offscreen", "--service-url", "https://d/"}
                                           << "https://d/";
}

void StartOptionsTest::serviceUrl()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, url);
    QCOMPARE(StartOptions::parse(arguments).serviceUrlOr("https://built.in/api/v1"), url);
}

void StartOptionsTest::link_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The null string is told apart from an empty one with isNull, and it means parse must give no
    // link at all.
    QTest::addColumn<QString>("link"); // null: no link
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("a link") << QStringList{"lumetra://invite/x"} << "lumetra://invite/x";
    // The scheme is matched regardless of case, and the link is returned exactly as given.
    QTest::newRow("any case") << QStringList{"LUMETRA://invite/x"} << "LUMETRA://invite/x";
    QTest::newRow("with the service option")
        << QStringList{"--service-url", "http://127.0.0.1:1/api/v1", "lumetra://invite/y"} << "lumetra://invite/y";
    QTest::newRow("with the joined service option")
        << QStringList{"lumetra://invite/y", "--service-url=http://127.0.0.1:1/api/v1"} << "lumetra://invite/y";
    QTest::newRow("not a lumetra link") << QStringList{"https://example.com/"} << QString();
    // A link is taken only when it is the one positional argument, with nothing but the service
    // option beside it. A second link, any other option (known or not) or a -- separator all yield
    // no link.
    QTest::newRow("two links") << QStringList{"lumetra://a", "lumetra://b"} << QString();
    QTest::newRow("with another option") << QStringList{"lumetra://a", "--background"} << QString();
    QTest::newRow("with an unknown option") << QStringList{"lumetra://a", "--frobnicate"} << QString();
    QTest::newRow("after the end of options") << QStringList{"--", "lumetra://a"} << QString();
}

void StartOptionsTest::link()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, link);
    const StartOptions options = StartOptions::parse(arguments);
    QCOMPARE(options.link.has_value(), !link.isNull());
    QCOMPARE(options.link.value_or(QString()), link);
    // parse keeps the full argument list unchanged, next to what it recognized.
    QCOMPARE(options.arguments, arguments);
}

void StartOptionsTest::switches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<bool>>("set"); // version, install, background, no host
    QTest::newRow("none") << QStringList{} << QList<bool>{false, false, false, false};
    QTest::newRow("version") << QStringList{"--version"} << QList<bool>{true, false, false, false};
    QTest::newRow("install") << QStringList{"--install-desktop-entry"} << QList<bool>{false, true, false, false};
    QTest::newRow("background, no host")
        << QStringList{"--background", "--no-host"} << QList<bool>{false, false, true, true};
    QTest::newRow("among unknown ones")
        << QStringList{"-platform", "offscreen", "--no-host", "--frobnicate"} << QList<bool>{false, false, false, true};
}

void StartOptionsTest::switches()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<bool>, set);
    const StartOptions o = StartOptions::parse(arguments);
    QCOMPARE((QList<bool>{o.version, o.installDesktopEntry, o.background, o.noHost}), set);
}

QTEST_GUILESS_MAIN(StartOptionsTest)
#include "tst_start_options.moc"
