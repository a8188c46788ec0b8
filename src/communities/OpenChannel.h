#pragma once
// The workspace's open text channel: the chat view made for it, handed the channel's
// record and the user's role when it opens and again whenever a refresh or an action
// changes either (a rename, a new topic, a new role). Opening another channel, or none,
// closes the view at once; its object goes after the views that show it have let go.
//
//   open.show(factory, channel, userId, community.role); // opens, or follows the change
//   open.close();

#include "ChannelView.h"
#include "client/records.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumetra::chat {
class ChannelViewFactory;
}

namespace lumetra {

class OpenChannel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the communities workspace")
    // The open channel's view controller (started); null while no text channel is open.
    Q_PROPERTY(lumetra::chat::ChannelView *view READ view NOTIFY viewChanged)

public:
    explicit OpenChannel(QObject *parent = nullptr);
    ~OpenChannel() override;

    chat::ChannelView *view() const { return m_view; }

    // Shows `channel` to `userId`, whose role in its community is `role`: the view of the
    // same channel for the same user follows the record and the role; otherwise the open
    // view closes and a new one, made by `factory`, starts.
    void show(chat::ChannelViewFactory &factory, const Channel &channel, const QString &userId, Role role);
    void close();

signals:
    void viewChanged();
    // The open view marked its channel read.
    void read(const QString &channelId);
    // The open view found the session over.
    void sessionExpired();

private:
    // Closes `view` now and deletes it once the events in hand are handled (a view still
    // showing it lets go on viewChanged).
    void discard(chat::ChannelView *view);

    chat::ChannelView *m_view = nullptr;
    QString m_userId;
};

} // namespace lumetra
