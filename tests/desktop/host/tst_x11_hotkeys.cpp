/*
 * Tests X11GlobalHotkeys against a private Xvfb started in main, with keys sent by separate
 * xdotool processes as another X client would send them. init creates a fresh X11GlobalHotkeys and
 * a QSignalSpy on its hotkeyEvent signal for every test function, and cleanup deletes both, so no
 * registration carries over into the next test. Each test registers shortcuts, sends keys, waits
 * until the spy holds enough records and reads them back as Event values. The last case goes
 * through Host instead, where each registration has its own handler and its own result callback.
 */
#include "Host.h"
#include "HostProcess.h"
#include "X11GlobalHotkeys.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QUuid>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

using namespace lumetra;

namespace {

// One hotkeyEvent emission as the spy records it: the shortcut text, the id handed out at
// registration, and whether it was a press or a release.
struct Event {
    QString shortcut;
    int id;
    bool pressed;
};

} // namespace

// Global hotkeys on a private Xvfb, driven by xdotool as another X client would.
class X11HotkeysTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pressAndReleaseGiveOneEventEach();
    void heldKeyGivesOnePress();
    void lockKeysDoNotMatter_data();
    void lockKeysDoNotMatter();
    void releaseAfterModifiersWereLetGo();
    void otherModifiersDoNotFire();
    void duplicateRegistrationFails();
    void keyTakenByAnotherProgramFailsAtOnce();
    void unregisterStopsOnlyThoseHotkeys();
    void unparsableTextFails();
    void firesWhileOurOwnWindowHasFocus();
    void hostRoutesEachRegistrationToItsHandler();

private:
    void xdotool(const QStringList &arguments);
    QList<Event> events() const;
    // Waits until n events arrived in total.
    bool waitForEvents(int n, int timeoutMs = 5000);

    // Both are owned by the test object and recreated in init for each test function; cleanup
    // deletes the spy before the object it watches.
    X11GlobalHotkeys *m_hotkeys = nullptr;
    QSignalSpy *m_spy = nullptr;
};

void X11HotkeysTest::init()
{
    m_hotkeys = new X11GlobalHotkeys;
    // Fails at once with the object's own reason when global hotkeys cannot be offered on this
    // display.
    QVERIFY2(m_hotkeys->available(), qPrintable(m_hotkeys->unavailableReason()));
    m_spy = new QSignalSpy(m_hotkeys, &X11GlobalHotkeys::hotkeyEvent);
}

void X11HotkeysTest::cleanup()
{
    delete m_spy;
    delete m_hotkeys;
    m_spy = nullptr;
    m_hotkeys = nullptr;
}

void X11HotkeysTest::xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    // QVERIFY and QCOMPARE in a void helper return only from the helper: the test is marked
    // failed, but the caller goes on with its next step.
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

QList<Event> X11HotkeysTest::events() const
{
    QList<Event> out;
    // Each spy record holds the signal's arguments in order: shortcut, id and the pressed flag.
    for (const QList<QVariant> &args : std::as_const(*m_spy))
        out.append({args.at(0).toString(), args.at(1).toInt(), args.at(2).toBool()});
    return out;
}

bool X11HotkeysTest::waitForEvents(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 10 ms while letting events run; with n = 4 and only 3 records after the timeout,
    // the result is false.
    while (m_spy->size() < n && !deadline.hasExpired())
        QTest::qWait(10);
    return m_spy->size() >= n;
}

void X11HotkeysTest::pressAndReleaseGiveOneEventEach()
{
    QList<int> ids;
    QString error;
    QVERIFY2(m_hotkeys->registerHotkeys({"F8", "Ctrl+Shift+M"}, &ids, &error), qPrintable(error));
    QCOMPARE(ids.size(), 2);
    // Each shortcut in the list gets its own id, handed back in the order of the list.
    QVERIFY(ids[0] != ids[1]);

    xdotool({"keydown", "F8"});
    // keydown alone must already give the press; the release comes only with keyup, so the first
    // wait needs just one event.
    QVERIFY(waitForEvents(1));
    xdotool({"keyup", "F8"});
    xdotool({"key", "ctrl+shift+m"});
    QVERIFY(waitForEvents(4));
    // The short wait gives a surplus event time to arrive, so a fifth event would fail the size
    // check below.
    QTest::qWait(100);

    const QList<Event> seen = events();
    QCOMPARE(seen.size(), 4);
    const QList<std::tuple<QString, int, bool>> expected {
        {"F8", ids[0], true}, {"F8", ids[0], false},
        {"Ctrl+Shift+M", ids[1], true}, {"Ctrl+Shift+M", ids[1], false}};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(seen[i].shortcut, std::get<0>(expected[i]));
        QCOMPARE(seen[i].id, std::get<1>(expected[i]));
        QCOMPARE(seen[i].pressed, std::get<2>(expected[i]));
    }
}

void X11HotkeysTest::heldKeyGivesOnePress()
{
    QList<int> ids;
    QString error;
    QVERIFY2(m_hotkeys->registerHotkeys({"F9", "F10"}, &ids, &error), qPrintable(error));
    xdotool({"keydown", "F9"});
    QTest::qWait(1500);   // well past the keyboard's repeat delay
    xdotool({"keyup", "F9"});
    xdotool({"key", "F10"});   // a marker: everything of F9 came before it
    QVERIFY(waitForEvents(4));
    QTest::qWait(100);
    const QList<Event> seen = events();
    QStringList order;
    for (const Event &e : seen)
        order.append(e.shortcut + (e.pressed ? " down" : " up"));
    // Auto-repeat while F9 was held must add no further presses, so exactly one down and one up
    // come before the F10 marker.
    QCOMPARE(order, (QStringList {"F9 down", "F9 up", "F10 down", "F10 up"}));
}

void X11HotkeysTest::lockKeysDoNotMatter_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::newRow("Caps Lock") << QStringList {"Caps_Lock"};
    QTest::newRow("Num Lock") << QStringList {"Num_Lock"};
    QTest::newRow("both") << QStringList {"Caps_Lock", "Num_Lock"};
}

void X11HotkeysTest::lockKeysDoNotMatter()
{
    QFETCH(QStringList, locks);
    QList<int> ids;
    QString error;
    QVERIFY2(m_hotkeys->registerHotkeys({"Alt+F5"}, &ids, &error), qPrintable(error));
    // Each lock key is pressed once to turn it on before the shortcut is sent; the grab must match
    // whatever the lock state is.
    for (const QString &lock : locks)
        xdotool({"key", lock});
    xdotool({"key", "alt+F5"});
    for (const QString &lock : locks)
        xdotool({"key", lock});   // switch it off again for the next case
    QVERIFY(waitForEvents(2));
    QCOMPARE(events().at(0).shortcut, QStringLiteral("Alt+F5"));
    QVERIFY(events().at(0).pressed);
    QVERIFY(!events().at(1).pressed);
}

void X11HotkeysTest::releaseAfterModifiersWereLetGo()
{
    QList<int> ids;
    QString error;
    QVERIFY2(m_hotkeys->registerHotkeys({"Ctrl+Alt+K"}, &ids, &error), qPrintable(error));
    xdotool({"keydown", "ctrl", "keydown", "alt", "keydown", "k"});
    QVERIFY(waitForEvents(1));
    // Ctrl and Alt are let go before K, so K's release arrives with no modifiers held; it must
    // still be reported as the release of Ctrl+Alt+K.
    xdotool({"keyup", "ctrl", "keyup", "alt"});
    xdotool({"keyup", "k"});
    QVERIFY(waitForEvents(2));
    QCOMPARE(events().at(1).shortcut, QStringLiteral("Ctrl+Alt+K"));
    QVERIFY(!events().at(1).pressed);
}

void X11HotkeysTest::otherModifiersDoNotFire()
{
    QList<int> ids;
    QString error;
    QVERIFY2(m_hotkeys->registerHotkeys({"Ctrl+J", "F12"}, &ids, &error), qPrintable(error));
    // A plain j and Ctrl+Shift+J do not match Ctrl+J exactly and must fire nothing, so F12's press
    // and release are the only two events.
    xdotool({"key", "j"});
    xdotool({"key", "ctrl+shift+j"});
    xdotool({"key", "F12"});
    QVERIFY(waitForEvents(2));
    QTest::qWait(100);
    QCOMPARE(m_spy->size(), 2);
    QCOMPARE(events().at(0).shortcut, QStringLiteral("F12"));
}

void X11HotkeysTest::duplicateRegistrationFails()
{
    QList<int> ids;
    QString error;
    QVERIFY(m_hotkeys->registerHotkeys({"F9"}, &ids, &error));
    // Registering an already registered shortcut again fails, and the error names it.
    QVERIFY(!m_hotkeys->registerHotkeys({"F9"}, &ids, &error));
    QVERIFY(error.contains("F9"));
    // Within one call, and without leaving the first of the list behind.
    QVERIFY(!m_hotkeys->registerHotkeys({"F11", "F11"}, &ids, &error));
    QVERIFY(!m_hotkeys->registerHotkeys({"F11", "F9"}, &ids, &error));
    // Both failed lists left nothing behind, so only the first F9 remains and F11 can then be
    // registered.
    QCOMPARE(m_hotkeys->registered(), QStringList {"F9"});
    QVERIFY2(m_hotkeys->registerHotkeys({"F11"}, &ids, &error), qPrintable(error));
}

void X11HotkeysTest::keyTakenByAnotherProgramFailsAtOnce()
{
    // A separate X connection grabs F7 on the root window, as another program would.
    Display *other = XOpenDisplay(nullptr);
    QVERIFY(other);
    const KeyCode f7 = XKeysymToKeycode(other, XK_F7);
    XGrabKey(other, f7, 0, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
    // XSync makes sure the grab has reached the server before registration is tried.
    XSync(other, False);

    QList<int> ids;
    QString error;
    QVERIFY(!m_hotkeys->registerHotkeys({"F6", "F7"}, &ids, &error));
    // The whole list fails, and the error must name F7 and contain the word "занято".
    QVERIFY2(error.contains("F7") && error.contains("занято"), qPrintable(error));
    // Nothing from the list stays registered, not even F6, which came before the taken key.
    QVERIFY(m_hotkeys->registered().isEmpty());
    // F6 was released again: the other program can take it now.
    static int grabErrors;
    grabErrors = 0;
    auto *previous = XSetErrorHandler([](Display *, XErrorEvent *) {
        ++grabErrors;
        return 0;
    });
    XGrabKey(other, XKeysymToKeycode(other, XK_F6), 0, DefaultRootWindow(other), True,
             GrabModeAsync, GrabModeAsync);
    // Xlib reports a refused grab asynchronously; XSync makes any such error reach the handler
    // before it is swapped back.
    XSync(other, False);
    XSetErrorHandler(previous);
    QCOMPARE(grabErrors, 0);
    // Closing the connection makes the server drop its grabs, including F6 and F7.
    XCloseDisplay(other);

    // Once the other program is gone, the key can be registered.
    bool registered = false;
    // The server may drop those grabs only a little later, so registration is tried up to 50
    // times, 20 ms apart, about one second in all.
    for (int attempt = 0; attempt < 50 && !registered; ++attempt) {
        registered = m_hotkeys->registerHotkeys({"F7"}, &ids, &error);
        if (!registered)
            QTest::qWait(20);
    }
    QVERIFY2(registered, qPrintable(error));
}

void X11HotkeysTest::unregisterStopsOnlyThoseHotkeys()
{
    QList<int> first, second;
    QString error;
    QVERIFY(m_hotkeys->registerHotkeys({"F2"}, &first, &error));
    QVERIFY(m_hotkeys->registerHotkeys({"F3"}, &second, &error));
    // F4 was never registered, yet unregistering a list that holds it still succeeds; F3 from the
    // other call stays active.
    QVERIFY(m_hotkeys->unregisterHotkeys({"F2", "F4"}, &error));
    xdotool({"key", "F2"});
    xdotool({"key", "F3"});
    QVERIFY(waitForEvents(2));
    QTest::qWait(100);
    QCOMPARE(m_spy->size(), 2);
    QCOMPARE(events().at(0).shortcut, QStringLiteral("F3"));
    // Only F3 fires, and with the id handed out by the second registration.
    QCOMPARE(events().at(0).id, second.at(0));
}

void X11HotkeysTest::unparsableTextFails()
{
    QList<int> ids;
    QString error;
    // "Shift+Ctrl+M" is refused while "Ctrl+Shift+M" is accepted elsewhere, so the order of the
    // modifiers matters; F1, which came first in the list, is not left registered.
    QVERIFY(!m_hotkeys->registerHotkeys({"F1", "Shift+Ctrl+M"}, &ids, &error));
    QVERIFY(error.contains("Shift+Ctrl+M"));
    QVERIFY(m_hotkeys->registered().isEmpty());
    // Text that cannot be parsed also makes unregistering fail.
    QVERIFY(!m_hotkeys->unregisterHotkeys({"nonsense"}, &error));
}

void X11HotkeysTest::firesWhileOurOwnWindowHasFocus()
{
    QWindow window;
    window.setTitle("hotkey-focus-test");
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // With --sync, xdotool waits until the window is found and focused, so the key is sent while
    // the test's own window holds the focus.
    xdotool({"search", "--sync", "--name", "^hotkey-focus-test$", "windowfocus", "--sync"});
    QTRY_VERIFY(window.isActive());

    QList<int> ids;
    QString error;
    QVERIFY2(m_hotkeys->registerHotkeys({"F4"}, &ids, &error), qPrintable(error));
    xdotool({"key", "F4"});
    QVERIFY(waitForEvents(2));
    QCOMPARE(events().at(0).shortcut, QStringLiteral("F4"));
    QVERIFY(events().at(0).pressed);
    QVERIFY(!events().at(1).pressed);
}

void X11HotkeysTest::hostRoutesEachRegistrationToItsHandler()
{
    // A fresh UUID in the name keeps this host apart from others; finished() being false means the
    // start is still under way, and HostProcess takes it over.
    HostStart start = HostStart::begin(StartOptions{}, "lumetra-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QVERIFY(!start.finished());
    HostProcess process(std::move(start));
    Host *host = process.host();
    auto describe = [](const HotkeyEvent &e) {
        return QStringLiteral("%1 %2 %3").arg(e.shortcut).arg(e.id)
            .arg(e.state == HotkeyEvent::State::Pressed ? "Pressed" : "Released");
    };
    QStringList first, second;
    // Each optional stays empty until its result callback has run, so QTRY_VERIFY waits for both
    // answers before their values are checked.
    std::optional<bool> ok1, ok2, ok3;
    host->registerHotkeys({"Shift+F1"}, [&](const HotkeyEvent &e) { first << describe(e); },
                          [&](const HostResult<> &r) { ok1 = r.ok(); });
    host->registerHotkeys({"Shift+F2"}, [&](const HotkeyEvent &e) { second << describe(e); },
                          [&](const HostResult<> &r) { ok2 = r.ok(); });
    QTRY_VERIFY(ok1 && ok2);
    QVERIFY(*ok1 && *ok2);

    xdotool({"key", "shift+F1"});
    xdotool({"key", "shift+F2"});
    QTRY_COMPARE(second.size(), 2);
    QCOMPARE(first.size(), 2);
    // The id is the middle word of each description; the two registrations must have been given
    // different ids.
    const QString id1 = first[0].split(' ')[1];
    const QString id2 = second[0].split(' ')[1];
    QVERIFY(id1 != id2);
    QCOMPARE(first, (QStringList {"Shift+F1 " + id1 + " Pressed", "Shift+F1 " + id1 + " Released"}));
    QCOMPARE(second, (QStringList {"Shift+F2 " + id2 + " Pressed", "Shift+F2 " + id2 + " Released"}));

    // Once Shift+F1 is removed, pressing it again reaches no handler, while Shift+F2 still gets
    // its press and release.
    host->unregisterHotkeys({"Shift+F1"}, [&](const HostResult<> &r) { ok3 = r.ok(); });
    QTRY_VERIFY(ok3);
    QVERIFY(*ok3);
    xdotool({"key", "shift+F1"});
    xdotool({"key", "shift+F2"});
    QTRY_COMPARE(second.size(), 4);
    QCOMPARE(first.size(), 2);
}

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    // The private server is started before the QApplication is created; if it cannot start, the
    // run ends with 1 and no test is run.
    if (!xvfb.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    QApplication app(argc, argv);
    X11HotkeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_hotkeys.moc"
