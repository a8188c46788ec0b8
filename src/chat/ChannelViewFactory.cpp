/*
 * Builds channel-view controllers that all share the service client, window state, confirmation
 * service, clock and optional trim given to the factory, and announces each one through made.
 */
#include "ChannelViewFactory.h"

#include "ChannelView.h"
#include "ConfirmationService.h"
#include "WindowState.h"

namespace lumetra::chat {

ChannelViewFactory::ChannelViewFactory(ServiceClient &client, WindowState &window, ConfirmationService &confirmation,
                                       Clock &clock, MemoryTrim *trim, QObject *parent)
    : QObject(parent), m_client(client), m_window(&window), m_confirmation(&confirmation), m_clock(clock),
      m_trim(trim)
{
}

ChannelView *ChannelViewFactory::create(const Channel &channel, const QString &userId, Role role, QObject *owner)
{
    // Only the user's id is set; made fires before create() returns, so listeners receive the view
    // before it is started.
    User user;
    user.id = userId;
    ChannelViewOptions options;
    options.clock = &m_clock;
    options.trim = m_trim;
    auto *view = new ChannelView(m_client, channel, user, role, m_window, m_confirmation, owner, std::move(options));
    emit made(view);
    return view;
}

} // namespace lumetra::chat
