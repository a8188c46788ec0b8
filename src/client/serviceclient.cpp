/*
 * Carries every call to the service over one network manager and keeps the single signed-in
 * session, renewing it when the service answers 401. sendRaw performs one exchange and reports any
 * HTTP status as an answer. finishAnswer turns that answer into an error, an undefined value for
 * 204, or parsed JSON. request sends with the current access token; on a 401 it joins the one
 * refresh shared by every caller that met a 401 meanwhile, then sends once more. Sessions are
 * compared by pointer, so a late answer only replaces the session it started from, and setSession
 * mirrors each change into the secret store.
 */
#include "client/serviceclient.h"

#include "client/requestbodies.h"
#include "client/serviceurl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace lumetra {

// The refresh that request() shares between every call that met a 401 meanwhile.
struct ServiceClient::SharedRefresh
{
    // The callbacks of every request waiting on the refresh in flight; each gets that refresh's
    // outcome once, in the order it joined.
    std::vector<std::function<void(const Result<void> &)>> waiters;
};

namespace {

QByteArray jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A bare value: written as the single element of an array, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Example: the string "a" is written as ["a"] and cut back to "a" with its quotes; the number
    // 5 becomes 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

Result<QJsonValue> parseBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return Error::platform(error.errorString());
    // Anything that is not an array is read as an object.
    if (doc.isArray())
        return QJsonValue(doc.array());
    return QJsonValue(doc.object());
}

} // namespace

ServiceClient::ServiceClient(const QString &baseUrl, SecretStore &store, QObject *parent)
    : QObject(parent), m_baseUrl(baseUrl), m_store(store), m_network(new QNetworkAccessManager(this))
{
    // Answers are never cached: no cache object, and every request says so as well.
    m_network->setCache(nullptr);
    // 0 turns the transfer time-out off, matching the per-request setting in sendRaw.
    m_network->setTransferTimeout(0);
    // Replies delete themselves once finished, so no code here frees them.
    m_network->setAutoDeleteReplies(true);
}

ServiceClient::~ServiceClient()
{
    // Replies still running are dropped without reaching any callback.
    for (auto *reply : m_network->findChildren<QNetworkReply *>()) {
        // Disconnecting before abort matters: abort emits finished, which would otherwise run the
        // reply lambda and its callback while the client is being destroyed.
        reply->disconnect(this);
        reply->abort();
    }
}

QString ServiceClient::socketUrl() const
{
    return socketUrlFor(m_baseUrl);
}

void ServiceClient::setSession(SessionPtr session)
{
    m_session = std::move(session);
    if (m_session)
        m_store.writeToken(m_session->refreshToken);
    else
        m_store.removeToken();
    emit sessionChanged();
}

void ServiceClient::sendRaw(const QString &path, const QByteArray &method, const QJsonValue &body,
                            const QString &accessToken, const QObject *context, Callback<RawAnswer> done)
{
    // Guarded here, so the reply lambda only calls a wrapper that first checks whether the context
    // still exists.
    done = guarded(context, std::move(done));
    QNetworkRequest req(QUrl(m_baseUrl + path));
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setTransferTimeout(0);
    QByteArray payload;
    // An undefined body means no payload and no Content-Type; null or any other value is sent as
    // JSON.
    const bool hasBody = !body.isUndefined();
    if (hasBody) {
        req.setRawHeader("Content-Type", "application/json");
        payload = jsonText(body);
    }
    if (!accessToken.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());

    QNetworkReply *reply = hasBody ? m_network->sendCustomRequest(req, method, payload)
                                   : m_network->sendCustomRequest(req, method);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A missing HTTP status means no answer came back. Any status, including 4xx and 5xx, is
        // passed on as a RawAnswer for the caller to judge.
        if (!status.isValid()) {
            // No answer at all: refused, unreachable, cut off.
            done(Error::platform(reply->errorString()));
            return;
        }
        done(RawAnswer{status.toInt(), reply->readAll()});
    });
}

std::optional<Error> ServiceClient::raiseForStatus(const RawAnswer &answer)
{
    if (answer.status >= 200 && answer.status <= 299)
        return std::nullopt;
    // The message comes from the error body's code when that maps to known text; otherwise a
    // generic message for the status is used.
    const ErrorBody body = ErrorBody::fromBody(answer.body);
    QString message = body.code ? errors::messageForCode(*body.code) : QString();
    if (message.isEmpty())
        message = errors::fallbackMessage(answer.status);
    return Error::api(answer.status, message);
}

void ServiceClient::failLater(const Callback<QJsonValue> &done, Error error)
{
    // Queued, so the failure reaches the callback after the current call has returned and never
    // inside it.
    QMetaObject::invokeMethod(
        this, [done, error = std::move(error)] { done(error); }, Qt::QueuedConnection);
}

void ServiceClient::finishAnswer(const Result<RawAnswer> &answer, const Callback<QJsonValue> &done)
{
    if (!answer) {
        done(answer.error());
        return;
    }
    if (auto error = raiseForStatus(*answer)) {
        done(*error);
        return;
    }
    // A 204 answer is not parsed; the caller gets an undefined value instead of a body.
    if (answer->status == 204) {
        done(QJsonValue(QJsonValue::Undefined));
        return;
    }
    done(parseBody(answer->body));
}

void ServiceClient::request(const QString &path, const QByteArray &method, const QJsonValue &body,
                            const QObject *context, Callback<QJsonValue> done)
{
    done = guarded(context, std::move(done));
    // A copy of the session this call starts with. After a 401 it is compared with m_session to
    // tell whether the session was already replaced.
    const SessionPtr session = m_session;
    if (!session) {
        // Without a session nothing is sent; the 401 still arrives queued, like any other answer.
        failLater(done, Error::api(401, errors::notSignedIn()));
        return;
    }
    const QPointer<const QObject> owner(context);
    const bool hasOwner = context != nullptr;
    // True only when a context was given and has since been destroyed; a null context never counts
    // as gone. The inner sends use this as their context, so this check is what stops a resend for
    // a vanished owner.
    auto ownerGone = [owner, hasOwner] { return hasOwner && !owner; };

    sendRaw(path, method, body, session->accessToken, this,
            [=, this](const Result<RawAnswer> &first) {
                // Platform failures and every status other than 401 go straight to finishAnswer;
                // only a 401 leads to renewal.
                if (!first || first->status != 401) {
                    finishAnswer(first, done);
                    return;
                }
                // Sent once more with whatever session is current by then; never refreshed again.
                auto resend = [=, this] {
                    if (ownerGone())
                        return;
                    // A refresh may have failed, or a sign-out may have run, leaving no session to
                    // resend with.
                    if (!m_session) {
                        done(Error::api(401, errors::sessionExpired()));
                        return;
                    }
                    // The second answer goes to finishAnswer whatever it is, so a second 401 ends
                    // the call as an ApiError instead of looping.
                    sendRaw(path, method, body, m_session->accessToken, this,
                            [=, this](const Result<RawAnswer> &second) { finishAnswer(second, done); });
                };
                // The pointers differ when a refresh or sign-out replaced the session while this
                // request was in flight. The current token is then tried at once with no further
                // refresh, and a cleared session is reported as expired.
                if (m_session != session) {
                    // Another refresh or a sign-out replaced the session meanwhile.
                    resend();
                    return;
                }
                joinSharedRefresh(session, [=](const Result<void> &refreshed) {
                    if (!refreshed) {
                        // A failed refresh ends the request with the refresh's own error, such as
                        // the 401 after which refreshSession cleared the session.
                        done(refreshed.error());
                        return;
                    }
                    resend();
                });
            });
}

void ServiceClient::joinSharedRefresh(const SessionPtr &session,
                                      std::function<void(const Result<void> &)> done)
{
    // When a refresh is already running this caller only waits for it, so ten requests that meet a
    // 401 together cause a single POST /auth/refresh.
    if (m_refresh) {
        m_refresh->waiters.push_back(std::move(done));
        return;
    }
    auto shared = std::make_shared<SharedRefresh>();
    shared->waiters.push_back(std::move(done));
    m_refresh = shared;
    refreshSession(session, this, [this, shared](const Result<void> &outcome) {
        // Forgotten as soon as it completes, whatever the outcome.
        if (m_refresh == shared)
            m_refresh.reset();
        for (const auto &waiter : shared->waiters)
            waiter(outcome);
    });
}

// The token pair of a sign-in or refresh answer: its ApiError, an unparsable body or a
// body of the wrong shape fail it.
static Result<TokenPair> tokenPairFrom(const RawAnswer &answer)
{
    // Any non-2xx answer fails with its ApiError before the body is read.
    if (auto error = ServiceClient::raiseForStatus(answer))
        return *error;
    const Result<QJsonValue> json = parseBody(answer.body);
    if (!json)
        return json.error();
    return TokenPair::fromJson(*json);
}

void ServiceClient::refreshSession(SessionPtr session, const QObject *context, Callback<void> done)
{
    done = guarded(context, std::move(done));
    if (!session) {
        QMetaObject::invokeMethod(
            this, [done] { done(Error::api(401, errors::notSignedIn())); }, Qt::QueuedConnection);
        return;
    }
    sendRaw(u"/auth/refresh"_qs, "POST", refreshBody(session->refreshToken), QString(), this,
            [this, session, done](const Result<RawAnswer> &answer) {
                if (!answer) {
                    done(answer.error());
                    return;
                }
                // Cleared before done runs, so the callback already sees signedIn as false. A 401
                // for an older session leaves the current one alone.
                if (answer->status == 401 && m_session == session)
                    setSession(nullptr);
                Result<TokenPair> pair = tokenPairFrom(*answer);
                if (!pair) {
                    done(pair.error());
                    return;
                }
                // A late answer never replaces a newer session or revives a cleared one.
                if (m_session == session)
                    setSession(std::make_shared<const Session>(std::move(pair).value()));
                // Success is reported even when the pair was dropped because the session changed;
                // waiters then resend with whatever session is current.
                done(Result<void>::success());
            });
}

void ServiceClient::fetchMe(const QObject *context, Callback<User> done)
{
    requestAs<User>(u"/me"_qs, "GET", QJsonValue::Undefined, context, std::move(done));
}

void ServiceClient::signIn(SignInMode mode, const QJsonObject &body, const QObject *context, Callback<User> done)
{
    done = guarded(context, std::move(done));
    const QString path = mode == SignInMode::Login ? u"/auth/login"_qs : u"/auth/register"_qs;
    // The sign-in exchange carries no access token; the body is sent exactly as the caller built
    // it.
    sendRaw(path, "POST", body, QString(), this, [this, done](const Result<RawAnswer> &answer) {
        if (!answer) {
            done(answer.error());
            return;
        }
        Result<TokenPair> pair = tokenPairFrom(*answer);
        if (!pair) {
            done(pair.error());
            return;
        }
        // Replaces any current session without a pointer check, and writes the new refresh token
        // to the store before the user is fetched.
        setSession(std::make_shared<const Session>(std::move(pair).value()));
        // done is already guarded by the caller's context; passing this here keeps fetchMe from
        // adding a second guard.
        fetchMe(this, done);
    });
}

void ServiceClient::fetchRegistrationMode(const QObject *context, Callback<bool> done)
{
    done = guarded(context, std::move(done));
    // A plain sendRaw with no token, so this works while signed out and never touches the session.
    sendRaw(u"/auth/register"_qs, "GET", QJsonValue::Undefined, QString(), this,
            [done](const Result<RawAnswer> &answer) {
                if (!answer) {
                    done(answer.error());
                    return;
                }
                if (auto error = raiseForStatus(*answer)) {
                    done(*error);
                    return;
                }
                const Result<QJsonValue> json = parseBody(answer->body);
                if (!json) {
                    done(json.error());
                    return;
                }
                const Result<RegistrationMode> mode = RegistrationMode::fromJson(*json);
                if (!mode) {
                    done(mode.error());
                    return;
                }
                done(mode->codeRequired);
            });
}

void ServiceClient::restoreSession(const QObject *context, Callback<std::optional<User>> done)
{
    done = guarded(context, std::move(done));
    m_store.readToken(this, [this, done](const QString &token) {
        // A stored token is ignored while a session exists, for example one signed in while the
        // store was being read.
        if (token.isEmpty() || m_session) {
            done(std::optional<User>());
            return;
        }
        // Provisional: no access token yet, and the store is not written.
        const auto provisional = std::make_shared<const Session>(Session{QString(), token});
        // Set directly instead of through setSession, so the store keeps the token it already
        // holds; the refresh below writes the renewed token through setSession.
        m_session = provisional;
        emit sessionChanged();
        refreshSession(provisional, this, [this, provisional, done](const Result<void> &refreshed) {
            if (!refreshed) {
                // Only the provisional session is dropped; one that replaced it meanwhile stays.
                // After a 401, refreshSession has already cleared it and removed the stored token,
                // while other failures keep the stored token.
                if (m_session == provisional) {
                    m_session.reset();
                    emit sessionChanged();
                }
                done(refreshed.error());
                return;
            }
            // With the renewed access token in place, GET /me supplies the user. If it fails, the
            // error is reported but the session is kept.
            fetchMe(this, [done](const Result<User> &user) {
                if (!user)
                    done(user.error());
                else
                    done(std::optional<User>(user.value()));
            });
        });
    });
}

void ServiceClient::signOut(const QObject *context, Callback<void> done)
{
    done = guarded(context, std::move(done));
    // Sent through request, so an expired access token is renewed once before logging out.
    request(u"/auth/logout"_qs, "POST", QJsonValue::Undefined, this, [this, done](const Result<QJsonValue> &r) {
        // A 401 means the service no longer holds the session, so it is cleared locally just as on
        // success; any other failure keeps the session.
        if (!r && !r.error().isUnauthorized()) {
            done(r.error());
            return;
        }
        setSession(nullptr);
        done(Result<void>::success());
    });
}

} // namespace lumetra
