/*
 * Tests the desktop notification client against a private D-Bus session bus that main starts
 * before the application object exists and stores in g_bus. Each test sets up one of three cases:
 * nothing owns or can activate the notifications name, only a service file makes it activatable,
 * or an in-process NotificationDaemon owns it on a second connection. The checks cover what
 * permissionState reports in each case and what Notify receives. The daemon test then sends
 * signals from the daemon's connection to check which of them raise activated.
 */
#include "FreedesktopNotifications.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace lumetra;

namespace {

// Set once in main before qExec and only read afterwards, for servicesDir and address; null until
// main assigns it.
PrivateSessionBus *g_bus = nullptr;

// Stands in for the desktop's notification daemon on the private bus: another bus
// connection that owns the well-known name and records the calls it receives.
class NotificationDaemon : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call, stored in the order the method receives them.
    struct Call {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    // Appended in arrival order; the tests poll its size with QTRY because the call reaches this
    // object asynchronously.
    QList<Call> calls;

public slots:
    // Exported only because it is Q_SCRIPTABLE and the object is registered with
    // ExportScriptableSlots. The returned id is the call count plus 40, so the first call gets 41,
    // which is the id the signals later in the test refer to.
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &icon,
                             const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(calls.size() + 40);
    }
};

// Asks the bus daemon to reread its configuration so a service file that was just written or
// removed takes effect. Returns true only for a method reply; an error reply gives false.
bool reloadBusConfig()
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig"));
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

class NotificationsTest : public QObject
{
    Q_OBJECT
private slots:
    void deniedWithoutTheService();
    void grantedWhileActivatable();
    void grantedWhileOwnedAndNotificationArrives();
    void showingWithoutTheServiceIsHarmless();
};

void NotificationsTest::deniedWithoutTheService()
{
    FreedesktopNotifications n(QStringLiteral("Lumetra"));
    QVERIFY(!n.permissionGranted());
    QCOMPARE(n.permissionState(), QStringLiteral("denied"));
}

void NotificationsTest::grantedWhileActivatable()
{
    // Exec=/bin/false makes the name activatable without any daemon that could actually run, so
    // the granted result can only come from activatability.
    const QString file = g_bus->servicesDir() + "/notifications.service";
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
    }
    QVERIFY(reloadBusConfig());
    FreedesktopNotifications n(QStringLiteral("Lumetra"));
    QCOMPARE(n.permissionState(), QStringLiteral("granted"));

    // The same client object must switch to denied once the file is gone and the config is
    // reloaded, so its state is not fixed when it is constructed.
    QVERIFY(QFile::remove(file));
    QVERIFY(reloadBusConfig());
    QCOMPARE(n.permissionState(), QStringLiteral("denied"));
}

void NotificationsTest::grantedWhileOwnedAndNotificationArrives()
{
    // A separately named connection, so the daemon is a different peer on the bus from the client
    // that talks to it.
    QDBusConnection daemonBus = QDBusConnection::connectToBus(g_bus->address(), "daemon");
    QVERIFY(daemonBus.isConnected());
    NotificationDaemon daemon;
    QVERIFY(daemonBus.registerObject("/org/freedesktop/Notifications", &daemon,
                                     QDBusConnection::ExportScriptableSlots));
    // The object is registered before the name is claimed, so it already exists when the client
    // sees the name appear.
    QVERIFY(daemonBus.registerService("org.freedesktop.Notifications"));

    // The second argument is expected back as the desktop-entry hint.
    FreedesktopNotifications n(QStringLiteral("Lumetra"), QStringLiteral("ru.example.lumetra"));
    QSignalSpy activated(&n, &FreedesktopNotifications::activated);
    QCOMPARE(n.permissionState(), QStringLiteral("granted"));
    n.show(QStringLiteral("Lumetra"), QStringLiteral("Новые сообщения в каналах: 1"));
    QTRY_COMPARE(daemon.calls.size(), 1);
    const NotificationDaemon::Call &c = daemon.calls.first();
    QCOMPARE(c.appName, QStringLiteral("Lumetra"));
    // Under the notification spec, a replaces id of 0 asks for a new notification, and a timeout
    // of -1 leaves the expiry to the server.
    QCOMPARE(c.replacesId, 0u);
    QCOMPARE(c.summary, QStringLiteral("Lumetra"));
    QCOMPARE(c.body, QStringLiteral("Новые сообщения в каналах: 1"));
    QCOMPARE(c.actions, (QStringList{"default", "Открыть"}));
    QCOMPARE(c.hints.value("desktop-entry").toString(), QStringLiteral("ru.example.lumetra"));
    QCOMPARE(c.timeout, -1);

    // A click on it: the server hands over an activation token, then the action.
    // Another program's notification (id 7) and other actions raise nothing.
    auto emitSignal = [&daemonBus](const char *name, const QList<QVariant> &args) {
        QDBusMessage m = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
        m.setArguments(args);
        QVERIFY(daemonBus.send(m));
    };
    // Gives the client time to receive id 41 from Notify; a signal that arrives before the client
    // knows that id cannot be matched to its notification.
    QTest::qWait(100);   // the id of the notification has come back
    emitSignal("ActionInvoked", {7u, QStringLiteral("default")});
    emitSignal("ActionInvoked", {41u, QStringLiteral("other")});
    emitSignal("ActivationToken", {41u, QStringLiteral("token-1")});
    emitSignal("ActionInvoked", {41u, QStringLiteral("default")});
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().toString(), QStringLiteral("token-1"));
    // After the notification is closed, a further default action on id 41 must raise nothing, so
    // the count stays at 1.
    emitSignal("NotificationClosed", {41u, 2u});
    emitSignal("ActionInvoked", {41u, QStringLiteral("default")});
    QTest::qWait(100);
    QCOMPARE(activated.size(), 1);

    QVERIFY(daemonBus.unregisterService("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus("daemon");
    // Releasing the name reaches the client asynchronously, hence the polling comparison.
    QTRY_COMPARE(n.permissionState(), QStringLiteral("denied"));
}

void NotificationsTest::showingWithoutTheServiceIsHarmless()
{
    FreedesktopNotifications n(QStringLiteral("Lumetra"));
    n.show(QStringLiteral("title"), QStringLiteral("body"));
    QTest::qWait(50);
    // Showing with nobody to receive the call must not change the state or fail the test.
    QCOMPARE(n.permissionState(), QStringLiteral("denied"));
}

int main(int argc, char **argv)
{
    PrivateSessionBus bus;
    // No test runs without the private bus; the process exits with 1 instead.
    if (!bus.start()) {
        std::fprintf(stderr, "cannot start a private D-Bus session\n");
        return 1;
    }
    g_bus = &bus;
    QCoreApplication app(argc, argv);
    NotificationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notifications.moc"
