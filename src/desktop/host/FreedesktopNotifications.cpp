/*
 * Shows desktop notifications through the freedesktop Notifications service on the session bus and
 * turns a click on one back into the activated() signal. show() sends Notify without waiting and,
 * on the first call, subscribes to the server's signals; the ids of the notifications it shows go
 * into m_shown, so the signal slots ignore every other program's notifications. A click's
 * activation token is kept in m_token by onActivationToken and handed out once by onActionInvoked.
 * permissionGranted() asks the bus whether the service is owned now or can be started.
 */
#include "FreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace lumetra {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QString desktopEntry, QObject *parent)
    : QObject(parent)
    , m_applicationName(std::move(applicationName))
    , m_desktopEntry(std::move(desktopEntry))
{
}

void FreedesktopNotifications::subscribe(QDBusConnection &bus)
{
    // Made with the first notification: the server's signals only matter for ours,
    // and subscribing waits for the bus (a start must not).
    if (m_subscribed)
        return;
    m_subscribed = true;
    // The server broadcasts these signals for every client, so each slot first checks the id
    // against m_shown.
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint,QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("ActivationToken"), this, SLOT(onActivationToken(uint,QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint,uint)));
}

void FreedesktopNotifications::onActivationToken(uint id, const QString &token)
{
    // The token is kept so that it is at hand when ActionInvoked for the same click arrives.
    if (m_shown.contains(id))
        m_token = token;
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    if (!m_shown.contains(id) || actionKey != QLatin1String("default"))
        return;
    // The token is handed out once and cleared, so a later click with no new token emits an empty
    // one.
    emit activated(std::exchange(m_token, QString()));
}

void FreedesktopNotifications::onClosed(uint id, uint)
{
    // Closing unknown ids is harmless, because removeAll on a missing value does nothing.
    m_shown.removeAll(id);
}

bool FreedesktopNotifications::permissionGranted() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A running owner is enough; otherwise the bus is asked whether it could start the service on
    // demand.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kService);
    if (owned.isValid() && owned.value())
        return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    // This blocks the calling thread for up to 5000 ms while it waits for the bus daemon's answer.
    const QDBusReply<QStringList> activatable = bus.call(call, QDBus::Block, 5000);
    return activatable.isValid() && activatable.value().contains(kService);
}

QString FreedesktopNotifications::permissionState() const
{
    return permissionGranted() ? QStringLiteral("granted") : QStringLiteral("denied");
}

void FreedesktopNotifications::show(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    subscribe(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    if (!m_desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    // The Notify arguments in the standard's order: application name, replaces id 0 (a new
    // notification), no icon, summary, body, action pairs of key and label, hints, and an expiry
    // of -1 (the server's default).
    call << m_applicationName << uint(0) << QString() << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Открыть")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        // The id is recorded only after the server has answered, so a click that arrives before
        // then is ignored.
        m_shown.append(reply.value());
        // A server that never reports closing must not make the list grow.
        while (m_shown.size() > 32)
            m_shown.removeFirst();
    });
}

} // namespace lumetra
