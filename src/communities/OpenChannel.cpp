/*
 * Keeps at most one started chat view. show() updates it for the same channel and user or replaces
 * it, while close() and the destructor drop it through discard(), which first cuts the view's
 * connections to this object so a discarded view can no longer emit read or sessionExpired here.
 */
#include "OpenChannel.h"

#include "ChannelView.h"
#include "ChannelViewFactory.h"

namespace lumetra {

OpenChannel::OpenChannel(QObject *parent) : QObject(parent) {}

OpenChannel::~OpenChannel()
{
    discard(m_view);
}

void OpenChannel::show(chat::ChannelViewFactory &factory, const Channel &channel, const QString &userId, Role role)
{
    // Same channel and same user: the view follows the new record and role without restarting.
    if (m_view && m_view->channelId() == channel.id && m_userId == userId) {
        m_view->update(channel, role);
        return;
    }
    discard(m_view);
    m_userId = userId;
    // Not a child: it is deleted later, once the views showing it have let go.
    m_view = factory.create(channel, userId, role, nullptr);
    connect(m_view, &chat::ChannelView::read, this, [this, id = channel.id] { emit read(id); });
    connect(m_view, &chat::ChannelView::sessionExpired, this, &OpenChannel::sessionExpired);
    m_view->start();
    emit viewChanged();
}

void OpenChannel::close()
{
    if (!m_view)
        return;
    discard(m_view);
    m_view = nullptr;
    m_userId.clear();
    emit viewChanged();
}

void OpenChannel::discard(chat::ChannelView *view)
{
    if (!view)
        return;
    disconnect(view, nullptr, this, nullptr);
    view->close();
    view->deleteLater();
}

} // namespace lumetra
