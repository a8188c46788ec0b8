#pragma once

#include "chathub.h"
#include "config.h"
#include "http.h"
#include "livekit.h"
#include "ratelimit.h"
#include "store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace lumetra::service {

// Role ranks as stored: owner 3, administrator 2, moderator 1, member 0.
enum Rank { Member = 0, Moderator = 1, Administrator = 2, Owner = 3 };
QString roleName(int rank);
std::optional<int> roleRank(const QString &name);

struct AuthUser
{
    QString id;
    qint64 sessionId = 0;
    QString username;
    QString displayName;
    QString email;
    bool isAdmin = false;
    bool megaAdmin = false;
};

QString isoTime(qint64 ms);
qint64 nowMs();

// The reference service: HTTP routes, the channel socket, voice, on one SQLite
// database. Lives on the thread that creates it; only password hashing runs on
// a small thread pool.
class Service : public QObject
{
    Q_OBJECT
public:
    explicit Service(ServiceConfig config, QObject *parent = nullptr);
    ~Service() override;

    bool start(QString *error);
    quint16 port() const { return m_port; }
    Store &store() { return m_store; }
    const ServiceConfig &config() const { return m_config; }

    // Keyed hash of a secret (token, invite, registration code) as stored.
    QByteArray secretHash(const QString &secret) const;

    // Loads the pepper (flag/environment, else the one kept in the database,
    // else a new one that is then kept). Also used by the admin commands.
    static bool loadPepper(Store &store, QByteArray configured, QByteArray *out, QString *error);

private:
    // Route groups, one file each.
    void addAuthRoutes();
    void addCommunityRoutes();
    void addChannelRoutes();
    void addMemberRoutes();
    void addInviteRoutes();
    void addMessageRoutes();
    void addSocketRoutes();
    void addVoiceRoutes();
    void addAdminRoutes();
    void addUpdateRoutes();

    using UserHandler = std::function<void(HttpRequest &, const Responder &, const AuthUser &)>;
    // A route that needs a signed-in user (Bearer access token).
    void userRoute(const QByteArray &method, const QString &path, UserHandler handler);
    std::optional<AuthUser> authenticate(const HttpRequest &request);

    // Reads the body as a JSON object; answers invalid_input and returns false otherwise.
    static bool bodyObject(const HttpRequest &request, const Responder &r, QJsonObject *out);
    // Answers a failed database step.
    static void storeFailed(const Responder &r);

    // The caller's rank in a community, or nothing when not a member.
    std::optional<int> rankIn(const QString &communityId, const QString &userId);
    // The guard at the head of a community route: the caller's rank when a member
    // of at least `least`; otherwise answers 404 not_found (not a member) or
    // 403 forbidden (rank too low) and returns nothing.
    std::optional<int> callerRank(const QString &communityId, const AuthUser &u, const Responder &r,
                                  int least = Member);
    // The same guard for acting on another member: 404 not_found when either is
    // not a member, then 403 forbidden unless the caller is at least `least` and
    // ranks above the target.
    struct Ranks { int caller = 0, target = 0; };
    std::optional<Ranks> callerAbove(const QString &communityId, const AuthUser &u,
                                     const QString &targetId, const Responder &r, int least);
    // A channel the user can see: its community and kind; nothing when not visible.
    struct ChannelRef { QString id, communityId, kind; int rank = 0; };
    std::optional<ChannelRef> visibleChannel(const QString &channelId, const QString &userId);
    // A message of a channel the user can see, from the path's channel and message
    // ids, with its author; nothing when either is not there.
    struct MessageRef { ChannelRef channel; qint64 id = 0; QString authorId; };
    std::optional<MessageRef> visibleMessage(const QString &channelId, const QString &messageId,
                                             const QString &userId);

    // Sessions.
    QJsonObject newSession(const QString &userId);
    QJsonObject issueTokens(qint64 sessionId);

    // Password hashing off the event thread; `done` runs back on this thread.
    void runHash(std::function<QString()> work, std::function<void(QString)> done);

    qint64 nextMessageId();
    QJsonObject messageJson(const Row &row, const QString &viewerId);
    QJsonObject messageJson(const Row &row, const QJsonArray &reactions);
    QJsonArray reactionsFor(qint64 messageId, const QString &viewerId);

    // Sends are written in groups: every send that arrives in one turn of the
    // event loop goes into one transaction, and each is answered after its commit.
    struct PendingSend {
        Responder r;
        QString userId, authorName, channelId, body;
        bool megaAdmin = false;
        std::optional<qint64> replyTo;
        QVariant clientId;
    };
    void queueSend(PendingSend send);
    void flushSends();
    std::vector<PendingSend> m_sendBatch;
    bool m_flushScheduled = false;

    // Voice presence, cached per community for about a second.
    void presence(const QString &communityId, const Responder &r);

    ServiceConfig m_config;
    Store m_store;
    Router m_router;
    ChatHub m_hub;
    LiveKit m_livekit;
    RateLimiter m_limiter;
    QThreadPool m_pool;
    HttpServer *m_http = nullptr;
    quint16 m_port = 0;
    QByteArray m_pepper;
    qint64 m_lastMessageId = 0;
    QString m_passwordDummy; // verified against when an account is unknown

    struct PresenceCache {
        qint64 at = -1;
        QJsonArray entries;
        bool fetching = false;
        QList<Responder> waiting;
    };
    QHash<QString, PresenceCache> m_presence;
};

} // namespace lumetra::service
