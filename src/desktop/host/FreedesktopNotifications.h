#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QDBusConnection;

namespace lumetra {

// Desktop notifications through org.freedesktop.Notifications on the session bus.
// Permission is "granted" while that service is owned or can be started on the bus,
// "denied" otherwise (this desktop has no "ask the user" state). Each notification
// names the program's desktop entry (so the desktop shows its icon and groups it) and
// carries a default action: clicking it emits activated(), with the activation token
// the notification server handed over for raising the window (empty where none).
class FreedesktopNotifications : public QObject
{
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QString applicationName, QString desktopEntry = {},
                                      QObject *parent = nullptr);

    bool permissionGranted() const;
    QString permissionState() const;   // "granted" or "denied"

    // Sends the notification without waiting for the answer; a failure is not reported
    // (the caller has nothing to answer it with).
    void show(const QString &title, const QString &body);

signals:
    void activated(const QString &activationToken);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onActivationToken(uint id, const QString &token);
    void onClosed(uint id, uint reason);

private:
    void subscribe(QDBusConnection &bus);

    QString m_applicationName;
    QString m_desktopEntry;
    QList<uint> m_shown;   // ids of notifications of ours still open (the latest few)
    QString m_token;       // the token of the latest ActivationToken, for the click that follows
    bool m_subscribed = false;
};

} // namespace lumetra
