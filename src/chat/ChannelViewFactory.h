#pragma once

// Makes the channel-view controllers of one window: each gets the service client, the
// window's state, the session's confirmation and the program's clock. The program builds
// one and hands it to the communities workspace, which makes a view for each channel it
// opens with the channel's record and the user's role.

#include "ChannelView.h"

#include <QObject>
#include <QPointer>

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
public:
    // `trim`, when given, is asked for a heap trim after every list a view applies.
    ChannelViewFactory(ServiceClient &client, WindowState &window, ConfirmationService &confirmation, Clock &clock,
                       MemoryTrim *trim = nullptr, QObject *parent = nullptr);

    // A new controller for `channel`, owned by `owner` (destroyed with it); not started.
    ChannelView *create(const Channel &channel, const QString &userId, Role role, QObject *owner);

signals:
    // Every controller create() made.
    void made(lumetra::chat::ChannelView *view);

private:
    ServiceClient &m_client;
    QPointer<WindowState> m_window;
    QPointer<ConfirmationService> m_confirmation;
    Clock &m_clock;
    MemoryTrim *m_trim;
};

} // namespace lumetra::chat
