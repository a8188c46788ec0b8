#include "ChannelViewFactory.h"

#include "ChannelView.h"
#include "Confirmation.h"
#include "WindowState.h"

namespace lumetra::chat {

ChannelViewFactory::ChannelViewFactory(ServiceClient &client, WindowState *window,
                                       ConfirmationService *confirmation, Clock *clock, QObject *parent)
    : QObject(parent), m_client(client), m_window(window), m_confirmation(confirmation), m_clock(clock)
{
}

QObject *ChannelViewFactory::create(const QVariantMap &channel, const QString &userId, bool mayModerate,
                                    QObject *owner)
{
    Channel c;
    c.id = channel.value(QStringLiteral("id")).toString();
    if (c.id.isEmpty())
        return nullptr;
    c.name = channel.value(QStringLiteral("name")).toString();
    c.description = channel.value(QStringLiteral("description")).toString();
    User user;
    user.id = userId;
    ChannelViewOptions options;
    options.clock = m_clock;
    auto *view = new ChannelView(m_client, c, user, mayModerate ? Role::Moderator : Role::Member, m_window,
                                 m_confirmation, owner, std::move(options));
    emit made(view);
    return view;
}

} // namespace lumetra::chat
