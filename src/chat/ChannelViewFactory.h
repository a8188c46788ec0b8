#pragma once

// Makes channel-view controllers for QML hosts that know only the channel record as a
// map, the user's id and whether the user may moderate (ChannelPane.qml uses it). The
// services it hands on (the clock too) are built in main and outlive the factory.

#include "ChannelView.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumetra {
class Clock;
class ConfirmationService;
class MemoryTrim;
class ServiceClient;
}

namespace lumetra::chat {

class WindowState;

class ChannelViewFactory : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    ChannelViewFactory(ServiceClient &client, WindowState *window, ConfirmationService *confirmation,
                       Clock *clock = nullptr, MemoryTrim *trim = nullptr, QObject *parent = nullptr);

    // A new controller owned by `owner` (destroyed with it); not started. Nothing when
    // the channel has no id.
    Q_INVOKABLE QObject *create(const QVariantMap &channel, const QString &userId, bool mayModerate,
                                QObject *owner);
    // Hands a controller made here its channel's new record and the user's new rights.
    Q_INVOKABLE void update(QObject *view, const QVariantMap &channel, bool mayModerate) const;

signals:
    // Every controller create() made.
    void made(lumetra::chat::ChannelView *view);

private:
    ServiceClient &m_client;
    QPointer<WindowState> m_window;
    QPointer<ConfirmationService> m_confirmation;
    Clock *m_clock;
    MemoryTrim *m_trim;
};

} // namespace lumetra::chat
