#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace lumetra::service {

struct LiveKitParticipant
{
    QString room;
    QString identity;
    QString name;
};

// The LiveKit media server: access tokens for clients, and the room service
// (Twirp over JSON) for who is in which room.
class LiveKit : public QObject
{
    Q_OBJECT
public:
    LiveKit(const QString &url, const QString &key, const QByteArray &secret,
            QObject *parent = nullptr);
    ~LiveKit() override;

    bool configured() const { return !m_url.isEmpty(); }
    QString clientUrl() const { return m_url; }

    static QString roomName(const QString &channelId) { return QStringLiteral("channel-") + channelId; }

    // A token that lets one user join one room.
    QString joinToken(const QString &identity, const QString &name, bool megaAdmin,
                      const QString &room) const;
    // A token for the room service, limited to one room.
    QString adminToken(const QString &room) const;

    using Done = std::function<void(bool ok, const QList<LiveKitParticipant> &)>;
    // Asks for the participants of every room at once; fails when any request fails.
    void listParticipants(const QStringList &rooms, Done done);

    static constexpr int kTokenSeconds = 6 * 60 * 60;
    static constexpr int kRequestTimeoutMs = 3000;

private:
    QString m_url;
    QString m_key;
    QByteArray m_secret;
    QUrl m_http;
    QNetworkAccessManager m_nam;
};

} // namespace lumetra::service
