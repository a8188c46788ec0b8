// Global shortcuts through the real xdg-desktop-portal frontend on a private bus,
// with a small stand-in for the desktop's GlobalShortcuts backend (its own bus
// connection in this process): binding with preferred triggers, press and release,
// the triggers the desktop bound, the desktop's refusals in Russian, and the
// host's choice of the portal without waiting for it at start.
#include "Host.h"
#include "HostProcess.h"
#include "PortalGlobalShortcuts.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>

using namespace lumetra;

namespace {

// Absolute path of the portal frontend binary; initTestCase fails early if it does not exist.
const char *kFrontend = "/usr/libexec/xdg-desktop-portal";
const QString kBackendName = QStringLiteral("org.freedesktop.impl.portal.desktop.lumetratest");
// Calls on any other interface are declined by handleMessage, except property reads.
const QString kImpl = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");
// Both the path the backend object is registered at and the path its signals are sent from.
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One shortcut as the portal's (sa{sv}) struct: an id plus a property map such as description and
// preferred_trigger.
struct Shortcut
{
    QString id;
    QVariantMap properties;
};

// Writes the id, then the map, inside one struct. The order has to match the (sa{sv}) signature
// advertised in introspect.
QDBusArgument &operator<<(QDBusArgument &a, const Shortcut &s)
{
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

// Reads the fields in the same order that operator<< writes them.
const QDBusArgument &operator>>(const QDBusArgument &a, Shortcut &s)
{
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

} // namespace

// Lets Shortcut travel in a QVariant, which initTestCase's qDBusRegisterMetaType and the replies
// in handleMessage rely on.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// The desktop's side: answers the frontend's calls from a script and sends the
// key events a person would cause.
class StandInBackend : public QDBusVirtualObject
{
public:
    // Keeps its own connection so that key and changed can send signals outside any incoming call.
    explicit StandInBackend(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // Script: the response code of the next BindShortcuts (0 ok, 1 cancelled, 2 failed),
    // and the triggers the desktop picks in place of the preferred ones.
    uint bindResponse = 0;
    // Keyed by shortcut id; an id without an entry keeps its preferred trigger (see bound).
    QHash<QString, QString> chosenTriggers;

    // Seen: the app id and the shortcuts of each BindShortcuts call.
    QStringList appIds;
    // One entry per BindShortcuts call, each holding the whole list the frontend sent. The tests
    // compare its size before and after an action to see whether a bind happened.
    QList<QList<Shortcut>> binds;
    // Object path of the most recent session. key and changed send for it, and
    // followsAPortalRestart checks that a restart replaces it.
    QString session;

    // The frontend reads this description to learn the backend's methods and the version property;
    // the requested path is ignored.
    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.impl.portal.GlobalShortcuts\">"
            "<method name=\"CreateSession\"><arg type=\"o\" direction=\"in\"/><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/><arg type=\"a{sv}\" direction=\"out\"/></method>"
            "<method name=\"BindShortcuts\"><arg type=\"o\" direction=\"in\"/><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"a(sa{sv})\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/><arg type=\"a{sv}\" direction=\"out\"/></method>"
            "<method name=\"ListShortcuts\"><arg type=\"o\" direction=\"in\"/><arg type=\"o\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"out\"/><arg type=\"a{sv}\" direction=\"out\"/></method>"
            "<property name=\"version\" type=\"u\" access=\"read\"/>"
            "</interface>");
    }

    // Returning false leaves a message unhandled. Any Properties call is answered with version 1,
    // whichever property was asked for.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.interface() != kImpl)
            return false;
        if (message.member() == QLatin1String("CreateSession")) {
            // In the advertised argument order (o, o, s, a{sv}), index 1 is the session path and
            // index 2 is the app id.
            session = args.value(1).value<QDBusObjectPath>().path();
            appIds << args.value(2).toString();
            connection.send(message.createReply({uint(0), QVariantMap{{QStringLiteral("session_handle"), session}}}));
            return true;
        }
        if (message.member() == QLatin1String("BindShortcuts")) {
            QList<Shortcut> wanted;
            // The custom struct array arrives as a QDBusArgument and is demarshalled through the
            // operator>> registered in initTestCase.
            args.value(2).value<QDBusArgument>() >> wanted;
            binds << wanted;
            // The scripted response code goes back together with the resulting triggers, even when
            // the code reports a refusal.
            connection.send(message.createReply({bindResponse, QVariantMap{{QStringLiteral("shortcuts"),
                                                                              QVariant::fromValue(bound(wanted))}}}));
            return true;
        }
        if (message.member() == QLatin1String("ListShortcuts")) {
            // Answers from the most recent bind; when binds is empty, value(-1) yields an empty
            // list.
            connection.send(message.createReply(
                {uint(0), QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound(binds.value(binds.size() - 1)))}}}));
            return true;
        }
        return false;
    }

    // Builds the desktop's answer for each wanted shortcut. For example, with chosenTriggers
    // {"Ctrl+Shift+M": "Meta+M"}, F8 keeps its preferred trigger F8 while Ctrl+Shift+M is reported
    // as bound to Meta+M.
    QList<Shortcut> bound(const QList<Shortcut> &wanted) const
    {
        QList<Shortcut> out;
        for (const Shortcut &s : wanted) {
            const QString trigger = chosenTriggers.value(s.id, s.properties.value(QStringLiteral("preferred_trigger")).toString());
            out.append({s.id, {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                               {QStringLiteral("trigger_description"), trigger}}});
        }
        return out;
    }

    // Sends Activated for a press or Deactivated for a release on the current session, with a
    // fixed timestamp of 1234 and empty options.
    void key(const QString &id, bool pressed)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kImpl,
                                                         pressed ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234) << QVariantMap();
        m_bus.send(signal);
    }

    // Runs bound over the given list, so whatever chosenTriggers holds at this moment becomes the
    // reported trigger for each shortcut.
    void changed(const QList<Shortcut> &shortcuts)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kImpl, QStringLiteral("ShortcutsChanged"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(bound(shortcuts));
        m_bus.send(signal);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

class PortalShortcutsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void preferredTriggers_data();
    void preferredTriggers();
    void bindsPressesAndReleases();
    void desktopRefusalsAreRussian_data();
    void desktopRefusalsAreRussian();
    void followsAPortalRestart();
    void busyPortalAtStartStillGivesTheShortcuts();

private:
    // Used both at the start and after followsAPortalRestart terminates the frontend, so it must
    // work on a stopped QProcess.
    void startFrontend();
    PrivateSessionBus m_privateBus;
    QTemporaryDir m_portalDir;
    QProcess m_frontend;
    // Owns the backend object whose raw pointer is registered on the backend connection, so it
    // lives until the test object is destroyed.
    std::unique_ptr<StandInBackend> m_backend;
};

void PortalShortcutsTest::initTestCase()
{
    // Must run before any Shortcut is marshalled or demarshalled.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    QVERIFY2(QFile::exists(QString::fromLatin1(kFrontend)), "xdg-desktop-portal is not installed");
    QVERIFY(m_privateBus.start());
    // Before the frontend runs, the portal must not be reported as offered.
    QVERIFY(!PortalGlobalShortcuts::offered(QDBusConnection::sessionBus(), 2000));

    // The backend is registered and owns its name before the frontend starts, so the frontend can
    // find it once it reads the portal file.
    QDBusConnection backendBus = QDBusConnection::connectToBus(m_privateBus.address(), QStringLiteral("backend"));
    QVERIFY(backendBus.isConnected());
    m_backend = std::make_unique<StandInBackend>(backendBus);
    QVERIFY(backendBus.registerVirtualObject(kPortalPath, m_backend.get()));
    QVERIFY(backendBus.registerService(kBackendName));

    // UseIn matches the XDG_CURRENT_DESKTOP value that startFrontend sets, which is how the
    // frontend picks this backend for GlobalShortcuts.
    QFile portal(m_portalDir.filePath(QStringLiteral("lumetra-test.portal")));
    QVERIFY(portal.open(QIODevice::WriteOnly));
    portal.write("[portal]\nDBusName=" + kBackendName.toUtf8()
                 + "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=lumetra-test\n");
    portal.close();
    startFrontend();
}

void PortalShortcutsTest::startFrontend()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the frontend at the private bus and the temporary portal directory instead of the
    // user's own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_privateBus.address());
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), m_portalDir.path());
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("lumetra-test"));
    m_frontend.setProcessEnvironment(env);
    m_frontend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_frontend.start(QString::fromLatin1(kFrontend), {});
    QVERIFY(m_frontend.waitForStarted(5000));
    // Asked while the frontend starts: offered once it has the name.
    QTRY_VERIFY_WITH_TIMEOUT(PortalGlobalShortcuts::offered(QDBusConnection::sessionBus(), 2000), 20000);
}

void PortalShortcutsTest::cleanupTestCase()
{
    if (m_frontend.state() != QProcess::NotRunning) {
        // Asks the frontend to stop first and kills it only if it is still running after 3
        // seconds.
        m_frontend.terminate();
        if (!m_frontend.waitForFinished(3000))
            m_frontend.kill();
    }
}

void PortalShortcutsTest::preferredTriggers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("function key") << "F8" << "F8";
    // Modifiers become upper case names and the letter goes lower case; malformed text, and
    // modifiers out of the Ctrl, Alt, Shift, Super order, give an empty trigger.
    QTest::newRow("letter with modifiers") << "Ctrl+Shift+M" << "CTRL+SHIFT+m";
    QTest::newRow("every modifier") << "Ctrl+Alt+Shift+Super+9" << "CTRL+ALT+SHIFT+LOGO+9";
    QTest::newRow("named key") << "Alt+PageDown" << "ALT+Page_Down";
    QTest::newRow("keypad") << "Numpad7" << "KP_7";
    QTest::newRow("punctuation") << "Ctrl+/" << "CTRL+slash";
    QTest::newRow("not a hotkey") << "Ctrl+" << "";
    QTest::newRow("wrong order") << "Shift+Ctrl+M" << "";
}

void PortalShortcutsTest::preferredTriggers()
{
    QFETCH(QString, text);
    QFETCH(QString, trigger);
    QCOMPARE(PortalGlobalShortcuts::preferredTrigger(text), trigger);
}

void PortalShortcutsTest::bindsPressesAndReleases()
{
    // The backend is shared by every test, so its script and records are reset here.
    m_backend->bindResponse = 0;
    m_backend->chosenTriggers = {{QStringLiteral("Ctrl+Shift+M"), QStringLiteral("Meta+M")}};
    m_backend->binds.clear();
    PortalGlobalShortcuts portal(QDBusConnection::sessionBus());
    QSignalSpy events(&portal, &PortalGlobalShortcuts::hotkeyEvent);
    QSignalSpy triggersChanged(&portal, &PortalGlobalShortcuts::boundTriggersChanged);

    bool answered = false;
    QList<int> ids;
    QString error;
    portal.registerHotkeys({QStringLiteral("F8")}, [&](const QList<int> &i, const QString &e) {
        answered = true;
        ids = i;
        error = e;
    });
    // If the callback had already run here, the answer would have been given synchronously; it
    // must come later, from the event loop.
    QVERIFY(!answered);   // never from inside the call
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(error, QString());
    QCOMPARE(ids.size(), 1);
    // The second callback appends to ids, so ids[0] still holds F8's id for the event checks
    // below.
    answered = false;
    portal.registerHotkeys({QStringLiteral("Ctrl+Shift+M")}, [&](const QList<int> &i, const QString &e) {
        answered = true;
        ids += i;
        error = e;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(error, QString());
    QCOMPARE(portal.registered(), (QStringList{"F8", "Ctrl+Shift+M"}));

    // The frontend passed an unsandboxed caller's app id as empty; each change bound the
    // whole set with the stored texts as preferred triggers.
    QCOMPARE(m_backend->appIds.value(m_backend->appIds.size() - 1), QString());
    // Two registrations give two binds, and the second one contains both shortcuts.
    QCOMPARE(m_backend->binds.size(), 2);
    const QList<Shortcut> last = m_backend->binds.last();
    QCOMPARE(last.size(), 2);
    QCOMPARE(last[0].id, QStringLiteral("F8"));
    QCOMPARE(last[0].properties.value("preferred_trigger").toString(), QStringLiteral("F8"));
    QCOMPARE(last[1].properties.value("preferred_trigger").toString(), QStringLiteral("CTRL+SHIFT+m"));
    QVERIFY(!last[1].properties.value("description").toString().isEmpty());

    // The desktop kept F8 and put the other hotkey on a key of its choice.
    QCOMPARE(portal.boundTriggers().value("F8"), QStringLiteral("F8"));
    QCOMPARE(portal.boundTriggers().value("Ctrl+Shift+M"), QStringLiteral("Meta+M"));
    // At least one change signal is expected; more than one is accepted because each bind may
    // report triggers.
    QVERIFY(triggersChanged.size() >= 1);

    // Press and release; a repeated activation of a held key is heard once.
    m_backend->key(QStringLiteral("F8"), true);
    // The second press of a held key is dropped and the unknown id is ignored, leaving exactly one
    // press and one release.
    m_backend->key(QStringLiteral("F8"), true);
    m_backend->key(QStringLiteral("F8"), false);
    m_backend->key(QStringLiteral("Unknown"), true);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
    // Waits after reaching two events so that a late extra event would still show up in the count.
    QTest::qWait(200);
    QCOMPARE(events.size(), 2);
    // Each event carries the registered text, the id given at registration, and the pressed flag.
    QCOMPARE(events[0], (QList<QVariant>{QStringLiteral("F8"), ids[0], true}));
    QCOMPARE(events[1], (QList<QVariant>{QStringLiteral("F8"), ids[0], false}));

    // The user changes a binding in the desktop's settings.
    triggersChanged.clear();
    // Mimics the user rebinding F8 in the desktop's settings; the portal has to take the new
    // trigger from the ShortcutsChanged signal.
    m_backend->chosenTriggers.insert(QStringLiteral("F8"), QStringLiteral("Ctrl+Alt+T"));
    m_backend->changed(last);
    QTRY_COMPARE_WITH_TIMEOUT(triggersChanged.size(), 1, 5000);
    QCOMPARE(portal.boundTriggers().value("F8"), QStringLiteral("Ctrl+Alt+T"));

    // Once unregistered, its activations are dropped; the others still arrive.
    QString unused;
    // Unregistering answers synchronously through its return value and the error out-parameter.
    QVERIFY(portal.unregisterHotkeys({QStringLiteral("F8")}, &unused));
    QCOMPARE(portal.registered(), QStringList{"Ctrl+Shift+M"});
    QVERIFY(!portal.boundTriggers().contains("F8"));
    events.clear();
    m_backend->key(QStringLiteral("F8"), true);
    m_backend->key(QStringLiteral("Ctrl+Shift+M"), true);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 5000);
    QCOMPARE(events[0].at(0).toString(), QStringLiteral("Ctrl+Shift+M"));
    // Released so that Ctrl+Shift+M is not left held for the checks that follow.
    m_backend->key(QStringLiteral("Ctrl+Shift+M"), false);

    // Texts that cannot be bound fail without asking the desktop.
    const qsizetype bindsBefore = m_backend->binds.size();
    // The first text is malformed and the second is already registered; each is expected to give
    // its own error message.
    for (const QString &bad : {QStringLiteral("Ctrl+"), QStringLiteral("Ctrl+Shift+M")}) {
        answered = false;
        portal.registerHotkeys({bad}, [&](const QList<int> &i, const QString &e) {
            answered = true;
            ids = i;
            error = e;
        });
        QTRY_VERIFY(answered);
        QVERIFY(ids.isEmpty());
        QVERIFY2(error.contains(bad.endsWith('+') ? QStringLiteral("Неверное сочетание") : QStringLiteral("уже зарегистрировано")),
                 qPrintable(error));
    }
    // An unchanged bind count proves that neither failure reached the desktop.
    QCOMPARE(m_backend->binds.size(), bindsBefore);
}

void PortalShortcutsTest::desktopRefusalsAreRussian_data()
{
    QTest::addColumn<uint>("response");
    QTest::addColumn<QString>("error");
    // Response codes 1 and 2 each map to their own message.
    QTest::newRow("cancelled by the user") << 1u << QStringLiteral("Назначение глобальных клавиш отменено.");
    QTest::newRow("failed") << 2u << QStringLiteral("Рабочий стол не назначил глобальные клавиши.");
}

void PortalShortcutsTest::desktopRefusalsAreRussian()
{
    QFETCH(uint, response);
    QFETCH(QString, error);
    // Restored to 0 at the end so that later tests bind successfully.
    m_backend->bindResponse = response;
    PortalGlobalShortcuts portal(QDBusConnection::sessionBus());
    bool answered = false;
    QString got;
    portal.registerHotkeys({QStringLiteral("F9")}, [&](const QList<int> &ids, const QString &e) {
        answered = true;
        QVERIFY(ids.isEmpty());
        got = e;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(got, error);
    // A refused bind leaves nothing registered.
    QVERIFY(portal.registered().isEmpty());
    m_backend->bindResponse = 0;
}

// The portal restarts while F8 is held: the press ends, and F8 is bound again on a
// new session, whose presses arrive.
void PortalShortcutsTest::followsAPortalRestart()
{
    // The backend still holds records from earlier tests, so this test compares counts and session
    // paths instead of absolute values.
    PortalGlobalShortcuts portal(QDBusConnection::sessionBus());
    QSignalSpy events(&portal, &PortalGlobalShortcuts::hotkeyEvent);
    bool answered = false;
    portal.registerHotkeys({QStringLiteral("F8")}, [&](const QList<int> &, const QString &) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    m_backend->key(QStringLiteral("F8"), true);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 5000);
    const QString oldSession = m_backend->session;
    const qsizetype bindsBefore = m_backend->binds.size();

    // The frontend stops while F8 is held; the portal is expected to report a release on its own,
    // which makes the second event a release.
    m_frontend.terminate();
    QVERIFY(m_frontend.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
    QCOMPARE(events[1].at(2).toBool(), false);
    // Once the frontend owns the name again, the portal has to open a new session and bind F8
    // there without any new request.
    startFrontend();
    QTRY_VERIFY_WITH_TIMEOUT(m_backend->binds.size() > bindsBefore, 10000);
    QVERIFY(m_backend->session != oldSession);
    QCOMPARE(m_backend->binds.last().value(0).id, QStringLiteral("F8"));
    m_backend->key(QStringLiteral("F8"), true);
    m_backend->key(QStringLiteral("F8"), false);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, 5000);
    QCOMPARE(events[2].at(2).toBool(), true);
    QCOMPARE(events[3].at(2).toBool(), false);
}

// The host does not wait for the portal while the program starts: a portal that is
// busy then (stopped here) still gives the global shortcuts once it answers, and a
// registration asked for before its answer goes through it.
void PortalShortcutsTest::busyPortalAtStartStillGivesTheShortcuts()
{
    // SIGSTOP freezes the frontend, so it still owns its name but cannot answer while the host
    // starts.
    const auto frontend = pid_t(m_frontend.processId());
    QVERIFY(frontend > 0);
    const qsizetype bindsBefore = m_backend->binds.size();
    QVERIFY(::kill(frontend, SIGSTOP) == 0);
    // A fresh UUID makes the start name unique for each run.
    HostStart start = HostStart::begin(StartOptions::parse(QStringList{}), "lumetra-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The start must not be finished while the portal cannot answer, showing that it does not wait
    // for the portal.
    QVERIFY(!start.finished());
    HostProcess process(std::move(start));
    // The frontend resumes only after HostProcess has been built from the unfinished start.
    QVERIFY(::kill(frontend, SIGCONT) == 0);

    std::optional<HostResult<>> registered;
    process.host()->registerHotkeys({QStringLiteral("F8")}, [](const HotkeyEvent &) {},
                                    [&](const HostResult<> &r) { registered = r; });
    QTRY_VERIFY_WITH_TIMEOUT(registered.has_value(), 10000);
    QVERIFY2(registered->ok(), qPrintable(registered->error()));
    // A non-null portalShortcuts shows that the host chose the portal once the portal answered.
    QVERIFY(process.portalShortcuts());
    QCOMPARE(process.portalShortcuts()->registered(), QStringList{QStringLiteral("F8")});
    QVERIFY(process.host()->globalHotkeys().available);
    QTRY_VERIFY_WITH_TIMEOUT(m_backend->binds.size() > bindsBefore, 10000);
    QCOMPARE(m_backend->binds.last().value(0).id, QStringLiteral("F8"));
}

int main(int argc, char **argv)
{
    // No private bus is started here; initTestCase starts it on the test object.
    QCoreApplication app(argc, argv);
    PortalShortcutsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portal_shortcuts.moc"
