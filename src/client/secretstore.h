#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace lumetra {

// Where the refresh token of the session survives a restart (the OS secret store in the
// program, memory in tests). Every failure of the store is ignored: a failed read answers
// "no token", a failed write or removal is dropped. Operations take effect in the order
// they were made.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Answers the stored token, or an empty text when there is none or the store failed.
    // The answer is always delivered later, never inside the call, and not at all once
    // `context` is gone (a null context always gets it).
    virtual void readToken(const QObject *context, std::function<void(const QString &token)> done) = 0;
    virtual void writeToken(const QString &token) = 0;
    virtual void removeToken() = 0;
};

// The key under which the refresh token is kept.
inline constexpr const char *kSessionKey = "lumetra.session.v1";

} // namespace lumetra
