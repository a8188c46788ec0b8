#pragma once

#include <QObject>
#include <QString>

namespace lumetra {

// Desktop notifications through org.freedesktop.Notifications on the session bus.
// Permission is "granted" while that service is owned or can be started on the bus,
// "denied" otherwise (this desktop has no "ask the user" state).
class FreedesktopNotifications : public QObject
{
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QString applicationName, QObject *parent = nullptr);

    bool permissionGranted() const;
    QString permissionState() const;   // "granted" or "denied"

    // Sends the notification without waiting for the answer; a failure is not reported
    // (the caller has nothing to answer it with).
    void show(const QString &title, const QString &body);

private:
    QString m_applicationName;
};

} // namespace lumetra
