/*
 * Tests the single-instance guard, first at the level of its message framing and then with
 * separate host runs driven through ProbeProcess. A frame is a four-byte big-endian length
 * followed by a JSON object body. InstanceFrameReader buffers appended bytes, and next() reports a
 * frame, a need for more bytes, or an error. The process tests start a first copy, wait for its
 * ready line, then run a second copy under the same instance name. They check what was handed over
 * through the first copy's printed lines and its answers to ask(): links, activation token and
 * window state. Copies run as another user check that the hand-over is refused in both directions.
 */
#include "ProbeProcess.h"
#include "SingleInstance.h"

#include <QJsonArray>
#include <QTest>
#include <QtEndian>

#include <unistd.h>

using namespace lumetra;

// The single-instance guard and the start-up of a real host process, each copy a
// separate program run.
class InstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void frameReader_data();
    void frameReader();
    void frameReaderTakesMessagesInPieces();

    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void secondStartHandsOverItsActivation_data();
    void secondStartHandsOverItsActivation();
    void startLinkIsTheCurrentLink_data();
    void startLinkIsTheCurrentLink();
    void backgroundStartShowsNoWindow_data();
    void backgroundStartShowsNoWindow();
    void noHostSkipsTheGuard();
    void badInstanceNameFailsTheStart();
    void peerOfAnotherUserIsRefused();
    void runningCopyOfAnotherUserGetsNothing();
};

void InstanceTest::frameReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    const QByteArray body = R"({"args":["x"],"cwd":"/"})";
    // The declared length is passed separately from the body, so a frame can claim more bytes than
    // it carries.
    auto frame = [](const QByteArray &b, quint32 len) {
        QByteArray f(4, 0);
        // The prefix is big-endian: the 24-byte body above gives the bytes 00 00 00 18.
        qToBigEndian<quint32>(len, f.data());
        return f + b;
    };
    QTest::newRow("whole frame") << frame(body, body.size()) << int(InstanceFrameReader::Status::Frame);
    // A full length with no body yet is a wait, not an error.
    QTest::newRow("length only") << frame({}, body.size()) << int(InstanceFrameReader::Status::NeedMore);
    QTest::newRow("half a length") << QByteArray(2, 0) << int(InstanceFrameReader::Status::NeedMore);
    // A length over kInstanceFrameLimit is an error once the prefix is read, even though no body
    // bytes have arrived.
    QTest::newRow("over the limit") << frame({}, kInstanceFrameLimit + 1) << int(InstanceFrameReader::Status::Error);
    // The body must parse as JSON and be an object: broken JSON and a top-level array both give
    // Error.
    QTest::newRow("not JSON") << frame("{nope", 5) << int(InstanceFrameReader::Status::Error);
    QTest::newRow("JSON array") << frame("[1]", 3) << int(InstanceFrameReader::Status::Error);
}

void InstanceTest::frameReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    InstanceFrameReader reader;
    reader.append(bytes);
    QJsonObject message;
    QCOMPARE(int(reader.next(&message)), status);
}

void InstanceTest::frameReaderTakesMessagesInPieces()
{
    QJsonObject a {{"args", QJsonArray {"one"}}, {"cwd", "/a"}};
    QJsonObject b {{"ok", true}};
    const QByteArray stream = encodeInstanceFrame(a) + encodeInstanceFrame(b);
    InstanceFrameReader reader;
    QList<QJsonObject> seen;
    // Feeding one byte at a time crosses every split point, both inside the length prefix and
    // inside a body.
    for (char c : stream) {
        reader.append(QByteArray(1, c));
        QJsonObject m;
        // next() is called until it stops returning Frame, so several frames completed by a single
        // append would all be taken.
        while (reader.next(&m) == InstanceFrameReader::Status::Frame)
            seen.append(m);
    }
    QCOMPARE(seen, (QList<QJsonObject> {a, b}));
}

void InstanceTest::secondStartHandsOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("newLinks");   // expected new-link lines

    // An invite link with a 64-character tail.
    const QString invite = QStringLiteral("lumetra://invite/") + QString(64, QLatin1Char('a'));
    QTest::newRow("invite link") << QStringList {invite}
                                 << QStringList {QStringLiteral("new-link [\"%1\"]").arg(invite)};
    QTest::newRow("no arguments") << QStringList {} << QStringList {};
    // A link together with another argument forwards no new link, and neither does an address with
    // a different scheme in the row below.
    QTest::newRow("link among other arguments") << QStringList {invite, QStringLiteral("--background")}
                                                << QStringList {};
    QTest::newRow("not a lumetra link") << QStringList {QStringLiteral("https://example.com/")}
                                        << QStringList {};
}

void InstanceTest::secondStartHandsOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, newLinks);
    const QString instance = ProbeProcess::uniqueInstance();
    ProbeProcess first(instance);
    // The first copy starts in the background, so the next check can see the hand-over make its
    // window visible, going from visible=0 to visible=1.
    first.start({QStringLiteral("--background")});
    QVERIFY(!first.waitFor("ready").isNull());
    QCOMPARE(first.ask("state", "state"), QStringLiteral("state visible=0 minimized=0"));

    ProbeProcess second(instance);
    // The second copy exits with 0 after handing over and never prints its own ready line.
    QCOMPARE(second.run(arguments), 0);
    QVERIFY2(second.linesStartingWith("ready").isEmpty(), "the second copy must not start up");

    // The hand-over is answered only after the running copy handled it, so its lines
    // are already there; the state line below comes after any of them.
    QCOMPARE(first.ask("state", "state"), QStringLiteral("state visible=1 minimized=0"));
    QCOMPARE(first.linesStartingWith("new-link"), newLinks);
    if (!newLinks.isEmpty()) {
        // The JSON array after "new-link " must equal what links reports, so the handed-over links
        // become the first copy's current links.
        const QString forwarded = newLinks.first().mid(QStringLiteral("new-link ").size());
        QCOMPARE(first.ask("links", "links"), QStringLiteral("links ") + forwarded);
    } else {
        // With nothing forwarded, the first copy still has no current links and reports null.
        QCOMPARE(first.ask("links", "links"), QStringLiteral("links null"));
    }
}

// The desktop raises the running copy's window only with the later start's own
// activation token (Wayland) or startup id (X11): both travel with the arguments.
void InstanceTest::secondStartHandsOverItsActivation_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wayland token") << "a1b2-c3d4_e5" << "" << R"(activation ["a1b2-c3d4_e5",""])";
    QTest::newRow("x11 startup id") << "" << "kwin-42-host_TIME123" << R"(activation ["","kwin-42-host_TIME123"])";
    QTest::newRow("none") << "" << "" << R"(activation ["",""])";
    // A token containing a newline and a space is not printable, so it is sent as an empty string.
    QTest::newRow("not printable: dropped") << "a\nb c" << "" << R"(activation ["",""])";
}

void InstanceTest::secondStartHandsOverItsActivation()
{
    QFETCH(QString, token);
    QFETCH(QString, startupId);
    QFETCH(QString, expected);
    const QString instance = ProbeProcess::uniqueInstance();
    ProbeProcess first(instance);
    // Both variables are set empty in the first copy, so its own environment cannot leak into the
    // expected activation line.
    first.setEnvironment(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString());
    first.setEnvironment(QStringLiteral("DESKTOP_STARTUP_ID"), QString());
    first.start({QStringLiteral("--background")});
    QVERIFY(!first.waitFor("ready").isNull());

    ProbeProcess second(instance);
    second.setEnvironment(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    second.setEnvironment(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    QCOMPARE(second.run({}), 0);
    // waitFor returns the whole line, a JSON pair of the token followed by the startup id.
    QCOMPARE(first.waitFor("activation"), expected);
    QCOMPARE(first.ask("state", "state"), QStringLiteral("state visible=1 minimized=0"));
}

void InstanceTest::startLinkIsTheCurrentLink_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("links");
    QTest::newRow("no link") << QStringList {} << "links null";
    QTest::newRow("a link") << QStringList {"lumetra://invite/x"} << R"(links ["lumetra://invite/x"])";
    QTest::newRow("a link and the service option")
        << QStringList {"--service-url", "http://127.0.0.1:9/api/v1", "lumetra://invite/y"}
        << R"(links ["lumetra://invite/y"])";
    // With two links, neither becomes the current link; a single link alongside the service option
    // still does, as the row above shows.
    QTest::newRow("two links") << QStringList {"lumetra://a", "lumetra://b"} << "links null";
}

void InstanceTest::startLinkIsTheCurrentLink()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, links);
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    probe.start(arguments);
    QVERIFY(!probe.waitFor("ready").isNull());
    QCOMPARE(probe.ask("links", "links"), links);
}

void InstanceTest::backgroundStartShowsNoWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("state");
    QTest::newRow("no arguments") << QStringList {} << "state visible=1 minimized=0";
    QTest::newRow("background alone") << QStringList {"--background"} << "state visible=0 minimized=0";
    QTest::newRow("background last") << QStringList {"--service-url", "http://127.0.0.1:9", "--background"}
                                     << "state visible=0 minimized=0";
    // Options match case-sensitively: --Background is not the background option, so the window
    // shows.
    QTest::newRow("case matters") << QStringList {"--Background"} << "state visible=1 minimized=0";
}

void InstanceTest::backgroundStartShowsNoWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, state);
    ProbeProcess probe(ProbeProcess::uniqueInstance());
    probe.start(arguments);
    QVERIFY(!probe.waitFor("ready").isNull());
    QCOMPARE(probe.ask("state", "state"), state);
}

void InstanceTest::noHostSkipsTheGuard()
{
    const QString instance = ProbeProcess::uniqueInstance();
    ProbeProcess first(instance);
    first.start({});
    QVERIFY(!first.waitFor("ready").isNull());
    ProbeProcess second(instance);
    // With --no-host the second copy reaches ready on its own instead of handing over, and the
    // first copy receives no new link.
    second.start({QStringLiteral("--no-host")});
    QVERIFY(!second.waitFor("ready").isNull());
    QVERIFY(first.linesStartingWith("new-link").isEmpty());
}

void InstanceTest::badInstanceNameFailsTheStart()
{
    // A 200-character instance name must make the start fail, with a positive exit code and the
    // reason on stderr.
    ProbeProcess probe(QString(200, QLatin1Char('x')));
    const int code = probe.run({});
    QVERIFY(code > 0);
    QVERIFY2(probe.standardError().startsWith("Failed to start Lumetra: "), "reason on stderr");
    QVERIFY(probe.linesStartingWith("ready").isEmpty());
}

namespace {

// A setpriv prefix that runs the rest of a command under the user and group ids given, with
// supplementary groups cleared.
const QStringList kAsNobody {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// Whether a copy can run as another user here: needs root, and the test program must be
// reachable for that user (a clone under a private home folder is not).
bool canRunAsAnotherUser()
{
    // Changing user ids needs root, so runs by any other user skip the cross-user tests.
    if (::getuid() != 0)
        return false;
    // Runs test -x on the probe path as that user through sh, where $0 is the path argument; exit
    // status 0 means that user can execute the probe.
    return QProcess::execute(kAsNobody.first(), kAsNobody.mid(1) + QStringList {"/bin/sh", "-c",
                             "test -x \"$0\"", QStringLiteral(HOST_PROBE_PATH)}) == 0;
}

} // namespace

void InstanceTest::peerOfAnotherUserIsRefused()
{
    if (!canRunAsAnotherUser())
        QSKIP("cannot run a copy as another user here");
    const QString instance = ProbeProcess::uniqueInstance();
    ProbeProcess first(instance);
    first.start({QStringLiteral("--background")});
    QVERIFY(!first.waitFor("ready").isNull());

    // Same instance name, but run under another user id.
    ProbeProcess intruder(instance, kAsNobody);
    const int code = intruder.run({QStringLiteral("lumetra://invite/stolen")});
    QVERIFY2(code > 0, "the refused copy must not report success");
    QVERIFY(intruder.standardError().startsWith("Failed to start Lumetra: "));
    // The refused link must not arrive: the first copy stays hidden and prints no new-link line.
    QCOMPARE(first.ask("state", "state"), QStringLiteral("state visible=0 minimized=0"));
    QVERIFY(first.linesStartingWith("new-link").isEmpty());
}

void InstanceTest::runningCopyOfAnotherUserGetsNothing()
{
    if (!canRunAsAnotherUser())
        QSKIP("cannot run a copy as another user here");
    const QString instance = ProbeProcess::uniqueInstance();
    // This time the other user's copy holds the instance name first.
    ProbeProcess squatter(instance, kAsNobody);
    squatter.start({QStringLiteral("--background")});
    QVERIFY(!squatter.waitFor("ready").isNull());

    ProbeProcess mine(instance);
    const int code = mine.run({QStringLiteral("lumetra://invite/secret")});
    // The own copy fails and names another user on stderr instead of handing its link over; the
    // other copy below stays hidden and receives nothing.
    QVERIFY(code > 0);
    QVERIFY(mine.standardError().contains("another user"));
    QCOMPARE(squatter.ask("state", "state"), QStringLiteral("state visible=0 minimized=0"));
    QVERIFY(squatter.linesStartingWith("new-link").isEmpty());
}

QTEST_GUILESS_MAIN(InstanceTest)
#include "tst_instance.moc"
