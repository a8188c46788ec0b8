/*
 * Provides the machinery every route group shares: role names and timestamps, startup,
 * bearer-token checks, community rank guards, session tokens, off-thread password hashing and
 * message ids. start opens the store and loads the pepper before registering routes on m_router,
 * then binds the HTTP server and hands WebSocket upgrades to m_hub. Routes added through userRoute
 * call authenticate first and reach their handler only with a signed-in AuthUser. Every stored
 * secret is a secretHash under m_pepper, so the pepper must be loaded before any token is issued
 * or checked.
 */
#include "service.h"

#include "crypto.h"
#include "validation.h"

#include <QPointer>

#include <cstdio>
#include <QRunnable>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>

namespace lumetra::service {

// Any rank that is not 1, 2 or 3, including out-of-range values, is named member.
QString roleName(int rank)
{
    switch (rank) {
    case Owner: return QStringLiteral("owner");
    case Administrator: return QStringLiteral("administrator");
    case Moderator: return QStringLiteral("moderator");
    default: return QStringLiteral("member");
    }
}

// Inverse of roleName for the four exact lowercase names only; any other text, including other
// letter case, gives nothing so callers can reject it.
std::optional<int> roleRank(const QString &name)
{
    if (name == QLatin1String("owner")) return Owner;
    if (name == QLatin1String("administrator")) return Administrator;
    if (name == QLatin1String("moderator")) return Moderator;
    if (name == QLatin1String("member")) return Member;
    return std::nullopt;
}

QString isoTime(qint64 ms)
{
    // RFC 3339 in UTC with milliseconds, e.g. 2026-12-13T19:20:26.123Z. Written by
    // hand: it is on the path of every message shown.
    qint64 days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    // days is floored rather than truncated, so rest always falls in 0 to 86399999: for ms = -1,
    // days is -1 and rest is 86399999, printed as 1969-12-31T23:59:59.999Z.
    qint64 rest = ms - days * 86400000;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // era counts whole 400-year cycles of 146097 days from 0000-03-01, floored for negative days.
    // For ms = 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1, month 1
    // and year 369 + 1600 + 1 = 1970.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March (0) to February (11), putting the leap day last; mp 10 and 11
    // are January and February, which belong to the next calendar year and so add 1 to year.
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", (long long)year, month,
                                day, int(rest / 3600000), int(rest / 60000 % 60), int(rest / 1000 % 60),
                                int(rest % 1000));
    return QString::fromLatin1(buf, n);
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Members are built in declaration order with m_config first, so m_hub and m_livekit read the
// moved-in config; the hub's idle limit is passed in milliseconds.
Service::Service(ServiceConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_hub(m_config.idleSeconds * 1000, this),
      m_livekit(m_config.livekitUrl, m_config.livekitKey, m_config.livekitSecret, this),
      m_limiter(m_config.rateLimit)
{
    // Argon2id with the interactive setting takes 64 MiB per hash: two at a time.
    m_pool.setMaxThreadCount(2);
}

Service::~Service()
{
    // Blocks until every hashing job has returned, so none is still running while the object is
    // torn down.
    m_pool.waitForDone();
    delete m_http; // connections go before the hub and the store they use
    m_http = nullptr;
}

// Precedence is a non-empty configured value, then a non-empty stored one, then a fresh one.
// INSERT OR IGNORE plus the reread means that if another process stores a pepper first, both end
// up using the stored one; false only when the insert fails or the reread finds nothing.
bool Service::loadPepper(Store &store, QByteArray configured, QByteArray *out, QString *error)
{
    if (!configured.isEmpty()) {
        *out = configured;
        return true;
    }
    const QVariant kept = store.scalar("SELECT value FROM meta WHERE key = 'token_pepper'");
    if (kept.isValid() && !kept.toByteArray().isEmpty()) {
        *out = kept.toByteArray();
        return true;
    }
    // 32 random bytes as 64 hex characters; the hex text itself is the key.
    const QByteArray fresh = crypto::randomBytes(32).toHex();
    if (store.exec("INSERT OR IGNORE INTO meta(key, value) VALUES ('token_pepper', ?)", {fresh}) < 0) {
        *error = store.lastError();
        return false;
    }
    *out = store.scalar("SELECT value FROM meta WHERE key = 'token_pepper'").toByteArray();
    return !out->isEmpty();
}

QByteArray Service::secretHash(const QString &secret) const
{
    // Deterministic, so a presented secret is found by hashing it again; a different pepper leaves
    // every stored token, invite and code hash unmatchable.
    return crypto::hmacSha256(m_pepper, secret.toUtf8());
}

bool Service::start(QString *error)
{
    if (!crypto::init()) {
        *error = QStringLiteral("libsodium could not start");
        return false;
    }
    if (!m_store.open(m_config.databasePath, error))
        return false;
    if (!loadPepper(m_store, m_config.tokenPepper, &m_pepper, error))
        return false;
    m_store.startBackgroundCheckpoints();
    // Seeds nextMessageId with the largest stored id, so new ids stay above existing ones after a
    // restart even if the clock is behind.
    m_lastMessageId = m_store.scalar("SELECT COALESCE(MAX(id), 0) FROM messages").toLongLong();
    // Built once with the same fast-or-slow setting as real hashes, so checking an unknown account
    // does comparable work to a known one.
    m_passwordDummy = crypto::hashPassword(crypto::randomToken(), m_config.fastPasswordHash);

    addAuthRoutes();
    addCommunityRoutes();
    addChannelRoutes();
    addMemberRoutes();
    addInviteRoutes();
    addMessageRoutes();
    addSocketRoutes();
    addVoiceRoutes();
    addAdminRoutes();
    addUpdateRoutes();

    m_http = new HttpServer(&m_router, QStringLiteral("/api/v1/chat/ws"), this);
    auto *tcp = new GatedTcpServer(m_config.maxHeaderBytes, m_config.maxBodyBytes,
                                   m_config.idleSeconds * 1000,
                                   m_config.headerDeadlineSeconds * 1000, this);
    // If listening fails, m_http stays unbound and is freed by the destructor.
    if (!tcp->listen(m_config.listenAddress, m_config.listenPort)) {
        *error = tcp->errorString();
        return false;
    }
    m_port = tcp->serverPort();
    m_http->bind(tcp);
    connect(m_http, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // One signal can stand for several upgrades, so the whole queue is drained.
        while (m_http->hasPendingWebSocketConnections())
            m_hub.accept(m_http->nextPendingWebSocketConnection());
    });

    // Expired tokens and sessions are swept now and then.
    auto *sweep = new QTimer(this);
    // The sweep first runs ten minutes after start. A session goes once it holds no unused refresh
    // token, which includes one whose refresh tokens were all just deleted as expired; invites go
    // when expired or used up.
    connect(sweep, &QTimer::timeout, this, [this] {
        const qint64 now = nowMs();
        m_store.exec("DELETE FROM access_tokens WHERE expires_at < ?", {now});
        m_store.exec("DELETE FROM refresh_tokens WHERE expires_at < ?", {now});
        m_store.exec("DELETE FROM sessions WHERE NOT EXISTS (SELECT 1 FROM refresh_tokens r "
                     "WHERE r.session_id = sessions.id AND r.used = 0)");
        m_store.exec("DELETE FROM invites WHERE expires_at < ? OR uses >= max_uses", {now});
    });
    sweep->start(10 * 60 * 1000);
    return true;
}

void Service::storeFailed(const Responder &r) { r.error(500, "internal_error"); }

bool Service::bodyObject(const HttpRequest &request, const Responder &r, QJsonObject *out)
{
    bool ok = false;
    const QJsonValue v = parseJsonBody(request.body, &ok);
    if (!ok || !v.isObject()) {
        r.error(400, "invalid_input");
        return false;
    }
    *out = v.toObject();
    return true;
}

std::optional<AuthUser> Service::authenticate(const HttpRequest &request)
{
    const QByteArray auth = request.header("authorization");
    // The prefix check is case-sensitive, and headers over 200 bytes are refused before any
    // hashing or query.
    if (!auth.startsWith("Bearer ") || auth.size() > 200)
        return std::nullopt;
    const QString token = QString::fromLatin1(auth.mid(7).trimmed());
    if (token.isEmpty())
        return std::nullopt;
    // Only an unexpired token matches; expired rows still stored until the sweep are rejected
    // here.
    const auto row = m_store.one(
        "SELECT u.id, s.id, u.username, u.display_name, u.email, u.is_admin, u.mega_admin "
        "FROM access_tokens a JOIN sessions s ON s.id = a.session_id "
        "JOIN users u ON u.id = s.user_id WHERE a.hash = ? AND a.expires_at > ?",
        {secretHash(token), nowMs()});
    if (!row)
        return std::nullopt;
    AuthUser u;
    u.id = row->at(0).toString();
    u.sessionId = row->at(1).toLongLong();
    u.username = row->at(2).toString();
    u.displayName = row->at(3).toString();
    u.email = row->at(4).toString();
    u.isAdmin = row->at(5).toInt() != 0;
    u.megaAdmin = row->at(6).toInt() != 0;
    return u;
}

void Service::userRoute(const QByteArray &method, const QString &path, UserHandler handler)
{
    // Paths given here get the /api/v1 prefix; a missing, unknown or expired token gets 401
    // invalid_credentials and the handler never runs.
    m_router.add(method, QStringLiteral("/api/v1") + path,
                 [this, handler = std::move(handler)](HttpRequest &req, Responder r) {
                     const auto user = authenticate(req);
                     if (!user) {
                         r.error(401, "invalid_credentials");
                         return;
                     }
                     handler(req, r, *user);
                 });
}

std::optional<int> Service::rankIn(const QString &communityId, const QString &userId)
{
    const QVariant v = m_store.scalar("SELECT rank FROM members WHERE community_id = ? AND user_id = ?",
                                      {communityId, userId});
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

std::optional<int> Service::callerRank(const QString &communityId, const AuthUser &u,
                                      const Responder &r, int least)
{
    const auto rank = rankIn(communityId, u.id);
    if (!rank) {
        r.error(404, "not_found");
        return std::nullopt;
    }
    if (*rank < least) {
        r.error(403, "forbidden");
        return std::nullopt;
    }
    return rank;
}

std::optional<Service::Ranks> Service::callerAbove(const QString &communityId, const AuthUser &u,
                                                   const QString &targetId, const Responder &r,
                                                   int least)
{
    const auto rank = rankIn(communityId, u.id);
    // The target is looked up only when the caller is a member, so a non-member caller gets the
    // same 404 as a missing target. With least 1, a moderator (1) may act on a member (0) but gets
    // 403 on another moderator since 1 >= 1; an owner (3) can never be a target.
    const auto targetRank = rank ? rankIn(communityId, targetId) : std::nullopt;
    if (!targetRank) {
        r.error(404, "not_found");
        return std::nullopt;
    }
    if (*rank < least || *targetRank >= *rank) {
        r.error(403, "forbidden");
        return std::nullopt;
    }
    return Ranks{*rank, *targetRank};
}

std::optional<Service::ChannelRef> Service::visibleChannel(const QString &channelId,
                                                           const QString &userId)
{
    // Visibility is community membership alone: a channel of any kind in a community the user
    // belongs to is found, along with the user's rank there.
    const auto row = m_store.one(
        "SELECT c.community_id, c.kind, m.rank FROM channels c JOIN members m "
        "ON m.community_id = c.community_id AND m.user_id = ? WHERE c.id = ?",
        {userId, channelId});
    if (!row)
        return std::nullopt;
    return ChannelRef{channelId, row->at(0).toString(), row->at(1).toString(), row->at(2).toInt()};
}

std::optional<Service::MessageRef> Service::visibleMessage(const QString &channelId,
                                                           const QString &messageId, const QString &userId)
{
    const auto channel = visibleChannel(channelId, userId);
    const auto id = valid::messageId(messageId);
    if (!channel || !id)
        return std::nullopt;
    // A valid message id from another channel finds no row, so a message is reachable only through
    // its own channel's path.
    const QVariant author = m_store.scalar("SELECT author_id FROM messages WHERE id = ? AND channel_id = ?",
                                           {*id, channel->id});
    if (!author.isValid())
        return std::nullopt;
    return MessageRef{*channel, *id, author.toString()};
}

QJsonObject Service::issueTokens(qint64 sessionId)
{
    const QString access = crypto::randomToken();
    const QString refresh = crypto::randomToken();
    const qint64 now = nowMs();
    // Both tokens appear in plain form only in this answer, while the database keeps their hashes.
    // With accessTokenSeconds 900 the access token expires at now + 900000 ms; refresh expiry is
    // days times 86400000 ms.
    m_store.exec("INSERT INTO access_tokens(hash, session_id, expires_at) VALUES (?, ?, ?)",
                 {secretHash(access), sessionId, now + qint64(m_config.accessTokenSeconds) * 1000});
    m_store.exec("INSERT INTO refresh_tokens(hash, session_id, expires_at) VALUES (?, ?, ?)",
                 {secretHash(refresh), sessionId,
                  now + qint64(m_config.refreshTokenDays) * 24 * 3600 * 1000});
    return QJsonObject{{QStringLiteral("access_token"), access},
                       {QStringLiteral("refresh_token"), refresh},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), m_config.accessTokenSeconds}};
}

QJsonObject Service::newSession(const QString &userId)
{
    const auto row = m_store.one("INSERT INTO sessions(user_id, created_at) VALUES (?, ?) RETURNING id",
                                 {userId, nowMs()});
    // A failed insert yields an empty object and no tokens.
    if (!row)
        return {};
    return issueTokens(row->at(0).toLongLong());
}

void Service::runHash(std::function<QString()> work, std::function<void(QString)> done)
{
    QPointer<Service> self(this);
    // work runs on a pool thread, at most two at once; done is queued back to this object's
    // thread.
    m_pool.start([self, work = std::move(work), done = std::move(done)]() mutable {
        QString result = work();
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, done = std::move(done), result]() {
            // Checked again because the Service can be destroyed between queuing and delivery.
            if (self)
                done(result);
        }, Qt::QueuedConnection);
    });
}

qint64 Service::nextMessageId()
{
    // Milliseconds since 2020-01-01 in the high bits, a sequence in the low 22:
    // above 2^53 and rising with time, strictly increasing within this process
    // even if the clock steps back.
    constexpr qint64 epoch = 1577836800000LL;
    // Example: 1000 ms after the epoch gives 1000 << 22 = 4194304000. A second call in the same
    // millisecond gets the previous id + 1, and once the low 22 bits are used up, ids run on into
    // the next millisecond's range.
    qint64 id = (nowMs() - epoch) << 22;
    if (id <= m_lastMessageId)
        id = m_lastMessageId + 1;
    m_lastMessageId = id;
    return id;
}

} // namespace lumetra::service
