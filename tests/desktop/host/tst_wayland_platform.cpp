// The start-up care for Wayland: which text-input protocol is named for a
// compositor, and when the environment is left alone.
#include "WaylandPlatform.h"

#include <QTest>

using namespace lumetra;

class WaylandPlatformTest : public QObject
{
    Q_OBJECT
private slots:
    void protocolForCompositor_data()
    {
        QTest::addColumn<QStringList>("globals");
        QTest::addColumn<QByteArray>("protocol");
        const QStringList base{"wl_compositor", "xdg_wm_base", "wl_shm"};
        // With a wl_seat among the globals the expected answer is an empty QByteArray: no protocol
        // is named and Qt chooses for itself.
        QTest::newRow("a seat: Qt is left alone") << (base + QStringList{"wl_seat", "zwp_text_input_manager_v1"})
                                                  << QByteArray();
        QTest::newRow("no seat, text-input-v1 (weston)") << (base + QStringList{"zwp_text_input_manager_v1"})
                                                         << QByteArray("zwp_text_input_v2");
        // With zwp_text_input_v2 already offered, the expected answer skips it and names
        // qt_text_input_method_v1.
        QTest::newRow("no seat, v2 offered: the next one it lacks")
            << (base + QStringList{"zwp_text_input_v2"}) << QByteArray("qt_text_input_method_v1");
        // An empty globals list stands for a compositor that could not be asked; the answer is
        // then empty as well.
        QTest::newRow("no compositor answered") << QStringList{} << QByteArray();
    }

    void protocolForCompositor()
    {
        QFETCH(QStringList, globals);
        QFETCH(QByteArray, protocol);
        QCOMPARE(WaylandPlatform::textInputProtocolFor(globals), protocol);
    }

    // Nothing is asked or set on X11, off-screen, or when the user chose a protocol.
    void environmentLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("userChoice");
        QTest::newRow("x11 session") << QByteArray() << QByteArray() << QByteArray();
        // xcb is asked for even though a Wayland display name is set; prepare must still name
        // nothing.
        QTest::newRow("xcb asked for on a Wayland session") << QByteArray("xcb") << QByteArray("nowhere-0") << QByteArray();
        QTest::newRow("user's own choice") << QByteArray("wayland") << QByteArray("nowhere-0") << QByteArray("zwp_text_input_v1");
        QTest::newRow("no compositor there") << QByteArray("wayland") << QByteArray("nowhere-0") << QByteArray();
    }

    void environmentLeftAlone()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, userChoice);
        qputenv("QT_QPA_PLATFORM", platform);
        qputenv("WAYLAND_DISPLAY", display);
        // A row with no user choice unsets the variable, so a value set by an earlier row cannot
        // carry over and qgetenv is then expected to return an empty array.
        if (userChoice.isEmpty())
            qunsetenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL");
        else
            qputenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL", userChoice);
        // In every row prepare must return an empty array, and the protocol variable must keep the
        // value this test function set.
        QCOMPARE(WaylandPlatform::prepare(), QByteArray());
        QCOMPARE(qgetenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL"), userChoice);
        // The display name "nowhere-0" reaches no compositor, so the globals asked of it come back
        // empty.
        QVERIFY(WaylandPlatform::compositorGlobals("nowhere-0").isEmpty());
    }
};

QTEST_GUILESS_MAIN(WaylandPlatformTest)
#include "tst_wayland_platform.moc"
