#include "ChannelViewFactory.h"

#include "ChannelView.h"
#include "ConfirmationService.h"
#include "WindowState.h"

namespace lumetra::chat {

ChannelViewFactory::ChannelViewFactory(ServiceClient &client, WindowState *window,
                                       ConfirmationService *confirmation, Clock *clock, MemoryTrim *trim,
                                       QObject *parent)
    : QObject(parent), m_client(client), m_window(window), m_confirmation(confirmation), m_clock(clock),
      m_trim(trim)
{
}

namespace {
Channel channelFrom(const QVariantMap &channel)
{
    Channel c;
    c.id = channel.value(QStringLiteral("id")).toString();
    c.name = channel.value(QStringLiteral("name")).toString();
    c.description = channel.value(QStringLiteral("description")).toString();
    return c;
}
} // namespace

QObject *ChannelViewFactory::create(const QVariantMap &channel, const QString &userId, bool mayModerate,
                                    QObject *owner)
{
    const Channel c = channelFrom(channel);
    if (c.id.isEmpty())
        return nullptr;
    User user;
    user.id = userId;
    ChannelViewOptions options;
    options.clock = m_clock;
    options.trim = m_trim;
    auto *view = new ChannelView(m_client, c, user, mayModerate ? Role::Moderator : Role::Member, m_window,
                                 m_confirmation, owner, std::move(options));
    emit made(view);
    return view;
}

void ChannelViewFactory::update(QObject *view, const QVariantMap &channel, bool mayModerate) const
{
    if (auto *v = qobject_cast<ChannelView *>(view))
        v->update(channelFrom(channel), mayModerate ? Role::Moderator : Role::Member);
}

} // namespace lumetra::chat
