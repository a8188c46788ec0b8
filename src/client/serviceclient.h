#pragma once

// The one request path to the service and the one signed-in session of the process.
//
// Every operation is asynchronous and runs on the main thread. It takes a `context`
// object: the callback runs only while that object exists, so an answer that arrives after
// its owner is gone changes nothing (pass nullptr to always be called). Callbacks are never
// invoked inside the call that started the operation.
//
//   client.request(QStringLiteral("/communities"), "GET", {}, this,
//                  [this](const Result<QJsonValue> &r) { ... });
//   client.requestAs<QList<Community>>(QStringLiteral("/communities"), "GET", {}, this,
//                  [this](const Result<QList<Community>> &r) { ... });
//
// Failures: Error::isApiError() with status() for answers of the service (status 401 means
// the session is over), a platform error (no status) for everything else.

#include "client/records.h"
#include "client/result.h"
#include "client/secretstore.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace lumetra {

// The signed-in token pair as the service returned it. A new session replaces the old one
// as a whole; whether the session changed is decided by comparing the pointers (identity),
// never the token text.
using Session = TokenPair;
using SessionPtr = std::shared_ptr<const Session>;

// One HTTP answer as it arrived.
struct RawAnswer
{
    int status = 0;
    QByteArray body;
};

enum class SignInMode { Login, Register };

class ServiceClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
public:
    // `baseUrl` must have passed acceptBaseUrl(); `store` keeps the refresh token and must
    // outlive the client.
    ServiceClient(const QString &baseUrl, SecretStore &store, QObject *parent = nullptr);
    ~ServiceClient() override;

    const QString &baseUrl() const { return m_baseUrl; }
    QString socketUrl() const;

    SessionPtr session() const { return m_session; }
    bool signedIn() const { return m_session != nullptr; }

    // Replaces the in-memory session (nullptr clears it) and mirrors its refresh token into
    // the secret store (removed when clearing). Emits sessionChanged().
    void setSession(SessionPtr session);

    // One HTTP exchange to baseUrl + path: JSON body only when `body` is not undefined,
    // "Bearer" authorization only for a non-empty token, no cache, no time-out, no retry.
    // Fails only with platform errors; any HTTP status is an answer.
    void sendRaw(const QString &path, const QByteArray &method, const QJsonValue &body,
                 const QString &accessToken, const QObject *context, Callback<RawAnswer> done);

    // The ApiError for a non-2xx answer, nothing for 2xx.
    static std::optional<Error> raiseForStatus(const RawAnswer &answer);

    // A call with the session's access token, renewed once through the shared refresh when
    // the service answers 401. Completes with the parsed JSON body, or an undefined
    // QJsonValue for status 204. `body` undefined means no body.
    void request(const QString &path, const QByteArray &method, const QJsonValue &body,
                 const QObject *context, Callback<QJsonValue> done);
    void get(const QString &path, const QObject *context, Callback<QJsonValue> done)
    {
        request(path, "GET", QJsonValue::Undefined, context, std::move(done));
    }

    // request() whose answer is parsed as T: a record with T::fromJson, QList<Record>, or
    // void (answer ignored).
    template <class T>
    void requestAs(const QString &path, const QByteArray &method, const QJsonValue &body,
                   const QObject *context, Callback<T> done);

    // Signs in (POST /auth/login) or registers (POST /auth/register), makes the answered
    // token pair the session, and completes with GET /me.
    void signIn(SignInMode mode, const QJsonObject &body, const QObject *context, Callback<User> done);
    // Whether registration needs a tester code (GET /auth/register).
    void fetchRegistrationMode(const QObject *context, Callback<bool> done);
    // Renews the token pair of `session`; the new pair becomes the session only if
    // `session` is still the current one. A 401 answer clears that session.
    void refreshSession(SessionPtr session, const QObject *context, Callback<void> done);
    // Signs in again with the stored refresh token. Completes with the user, or with
    // nothing when no token is stored or a session already exists.
    void restoreSession(const QObject *context, Callback<std::optional<User>> done);
    // Ends the session at the service (a 401 there is ignored) and locally.
    void signOut(const QObject *context, Callback<void> done);

signals:
    void sessionChanged();

private:
    struct SharedRefresh;
    void joinSharedRefresh(const SessionPtr &session, std::function<void(const Result<void> &)> done);
    void finishAnswer(const Result<RawAnswer> &answer, const Callback<QJsonValue> &done);
    void fetchMe(const QObject *context, Callback<User> done);
    template <class T>
    static Result<T> convert(const QJsonValue &json);
    void failLater(const Callback<QJsonValue> &done, Error error);

    QString m_baseUrl;
    SecretStore &m_store;
    QNetworkAccessManager *m_network;
    SessionPtr m_session;
    std::shared_ptr<SharedRefresh> m_refresh;
};

namespace detail {
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type { using Element = T; };
} // namespace detail

template <class T>
Result<T> ServiceClient::convert(const QJsonValue &json)
{
    if constexpr (detail::IsList<T>::value)
        return listFromJson<typename detail::IsList<T>::Element>(json);
    else
        return T::fromJson(json);
}

template <class T>
void ServiceClient::requestAs(const QString &path, const QByteArray &method, const QJsonValue &body,
                              const QObject *context, Callback<T> done)
{
    request(path, method, body, context, [done = std::move(done)](const Result<QJsonValue> &r) {
        if (!done)
            return;
        if (!r) {
            done(r.error());
            return;
        }
        if constexpr (std::is_void_v<T>)
            done(Result<void>::success());
        else
            done(convert<T>(r.value()));
    });
}

} // namespace lumetra
