/*
 * Issues HS256-signed access tokens for the media server and asks its room service, by HTTP POST
 * with a JSON body, who is in given rooms. The constructor derives the http or https endpoint from
 * the client URL once. listParticipants then signs a fresh admin token for each room and posts
 * through the owned network manager. All replies feed one shared batch whose callback fires once,
 * after the last reply. The destructor cuts and aborts replies still outstanding so their handlers
 * never run.
 */
#include "livekit.h"

#include "crypto.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace lumetra::service {

LiveKit::LiveKit(const QString &url, const QString &key, const QByteArray &secret, QObject *parent)
    : QObject(parent), m_url(url), m_key(key), m_secret(secret)
{
    // An empty url leaves m_http unset, which matches configured() returning false.
    if (!url.isEmpty()) {
        m_http = QUrl(url);
        // Only ws and wss are mapped; any other scheme, such as http, is kept as given.
        if (m_http.scheme() == QLatin1String("ws"))
            m_http.setScheme(QStringLiteral("http"));
        else if (m_http.scheme() == QLatin1String("wss"))
            m_http.setScheme(QStringLiteral("https"));
        QString path = m_http.path();
        // Trailing slashes are stripped so the appended path never doubles one, e.g. "/lk//"
        // becomes "/lk/twirp/livekit.RoomService/ListParticipants".
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        m_http.setPath(path + QStringLiteral("/twirp/livekit.RoomService/ListParticipants"));
    }
    // The manager deletes each reply after finished, so the handler below reads the reply but
    // never deletes it.
    m_nam.setAutoDeleteReplies(true);
}

LiveKit::~LiveKit()
{
    // Requests still out answer nobody.
    const auto replies = m_nam.findChildren<QNetworkReply *>();
    for (QNetworkReply *r : replies) {
        // Disconnecting before abort() matters because abort emits finished, which would otherwise
        // run the batch lambda and its done callback during teardown.
        r->disconnect();
        r->abort();
    }
}

QString LiveKit::joinToken(const QString &identity, const QString &name, bool megaAdmin,
                           const QString &room) const
{
    // nbf lies ten seconds in the past so a server clock slightly behind still accepts the token;
    // exp is six hours ahead.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject video{{QStringLiteral("room"), room},
                      {QStringLiteral("roomJoin"), true},
                      {QStringLiteral("canPublish"), true},
                      {QStringLiteral("canSubscribe"), true},
                      {QStringLiteral("canPublishData"), false}}; // absent would mean allowed
    QJsonObject claims{{QStringLiteral("iss"), m_key},
                       {QStringLiteral("sub"), identity},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("nbf"), now - 10},
                       {QStringLiteral("exp"), now + kTokenSeconds},
                       {QStringLiteral("video"), video}};
    // Without the flag no metadata claim is sent at all.
    if (megaAdmin)
        claims.insert(QStringLiteral("metadata"), QStringLiteral("mega_admin"));
    return crypto::jwtHs256(claims, m_secret);
}

QString LiveKit::adminToken(const QString &room) const
{
    // The token has no subject and grants only roomAdmin on one room for 60 seconds;
    // listParticipants makes a new one for every request.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{QStringLiteral("iss"), m_key},
                       {QStringLiteral("nbf"), now - 10},
                       {QStringLiteral("exp"), now + 60},
                       {QStringLiteral("video"),
                        QJsonObject{{QStringLiteral("room"), room},
                                    {QStringLiteral("roomAdmin"), true}}}};
    return crypto::jwtHs256(claims, m_secret);
}

static bool activeState(const QJsonValue &state)
{
    // protobuf JSON writes enums as names; a numeric form is accepted too.
    if (state.isString())
        return state.toString() != QLatin1String("DISCONNECTED");
    // Returns false only for DISCONNECTED or 3; a missing state reads as 0 and counts as active.
    return state.toInt(0) != 3;
}

void LiveKit::listParticipants(const QStringList &rooms, Done done)
{
    // Every reply lambda holds the batch through a shared_ptr, so it outlives this call and is
    // freed with the last lambda.
    struct Batch {
        int pending = 0;
        bool failed = false;
        QList<LiveKitParticipant> out;
        Done done;
    };
    auto batch = std::make_shared<Batch>();
    batch->done = std::move(done);
    batch->pending = int(rooms.size());
    // With no rooms, done runs synchronously before returning, with ok true and an empty list.
    if (rooms.isEmpty()) {
        batch->done(true, {});
        return;
    }
    for (const QString &room : rooms) {
        QNetworkRequest req(m_http);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer " + adminToken(room).toLatin1());
        // A stalled request ends after 3 s without progress. Its status then reads 0 and marks the
        // batch failed.
        req.setTransferTimeout(kRequestTimeoutMs);
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("room"), room}}).toJson(QJsonDocument::Compact);
        QNetworkReply *reply = m_nam.post(req, body);
        connect(reply, &QNetworkReply::finished, this, [reply, room, batch] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray data = reply->readAll();
            if (status == 200) {
                const QJsonArray list =
                    QJsonDocument::fromJson(data).object().value(QLatin1String("participants")).toArray();
                for (const QJsonValue &v : list) {
                    const QJsonObject p = v.toObject();
                    if (!activeState(p.value(QLatin1String("state"))))
                        continue;
                    batch->out.append({room, p.value(QLatin1String("identity")).toString(),
                                       p.value(QLatin1String("name")).toString()});
                }
            } else if (status == 404) {
                // No such room yet: nobody is in it.
            } else {
                // Other rooms are still collected; done then reports false along with whatever was
                // gathered.
                batch->failed = true;
            }
            // Only the last reply to finish calls done, once per call. The order of out follows
            // reply arrival, not the order of rooms.
            if (--batch->pending == 0)
                batch->done(!batch->failed, batch->out);
        });
    }
}

} // namespace lumetra::service
