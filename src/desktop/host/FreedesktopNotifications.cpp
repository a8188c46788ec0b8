#include "FreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace lumetra {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QString applicationName, QObject *parent)
    : QObject(parent)
    , m_applicationName(std::move(applicationName))
{
}

bool FreedesktopNotifications::permissionGranted() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kService);
    if (owned.isValid() && owned.value())
        return true;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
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
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("Notify"));
    call << m_applicationName << uint(0) << QString() << title << body << QStringList()
         << QVariantMap() << int(-1);
    bus.asyncCall(call);
}

} // namespace lumetra
