// Accounts: registration (with tester codes when required), login, refresh with
// rotation, logout and the signed-in user.
#include "crypto.h"
#include "service.h"
#include "validation.h"

namespace lumetra::service {

// Lookups hash the trimmed upper-case form, so surrounding spaces and letter case in what a user
// types do not change the hash.
static QString normalizedCode(const QString &code) { return code.trimmed().toUpper(); }

void Service::addAuthRoutes()
{
    // Lets a client learn, before it submits, whether a registration code is needed.
    m_router.add("GET", QStringLiteral("/api/v1/auth/register"), [this](HttpRequest &, Responder r) {
        r.json(200, QJsonObject{{QStringLiteral("code_required"), m_config.codeRequired}});
    });

    m_router.add("POST", QStringLiteral("/api/v1/auth/register"), [this](HttpRequest &req, Responder r) {
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto email = valid::text(body, "email", true, 3, 254);
        const auto password = valid::text(body, "password", false, 10, 128);
        const auto username = valid::text(body, "username", true, 3, 24);
        const auto displayName = valid::text(body, "display_name", true, 1, 40);
        // An absent or null registration_code becomes an empty string. Only a present value that
        // fails validation leaves code empty and rejects the request.
        std::optional<QString> code = QString();
        if (body.contains(QLatin1String("registration_code"))
            && !body.value(QLatin1String("registration_code")).isNull())
            code = valid::text(body, "registration_code", true, 0, 64);
        if (!email || !valid::email(*email) || !password || !username || !valid::username(*username)
            || !displayName || !code) {
            r.error(400, "invalid_registration");
            return;
        }
        // Allows ten attempts a minute per remote address and five per lower-cased email. When the
        // address check refuses, the email count is not consumed.
        if (!m_limiter.allow(QStringLiteral("register:addr:") + req.remote.toString(), 10)
            || !m_limiter.allow(QStringLiteral("register:acct:") + email->toLower(), 5)) {
            r.error(429, "rate_limited");
            return;
        }
        qint64 codeId = 0;
        if (m_config.codeRequired) {
            if (code->isEmpty()) {
                r.error(400, "registration_code_required");
                return;
            }
            // Only unused codes match; the code is marked used later, inside the transaction that
            // inserts the user.
            const QVariant id = m_store.scalar(
                "SELECT id FROM registration_codes WHERE hash = ? AND used_at IS NULL",
                {secretHash(normalizedCode(*code))});
            if (!id.isValid()) {
                r.error(400, "invalid_registration_code");
                return;
            }
            codeId = id.toLongLong();
        }
        // This early duplicate check avoids hashing for taken accounts. It is repeated inside the
        // transaction because another registration can finish while the hash runs.
        if (m_store.one("SELECT 1 FROM users WHERE email = ? OR username = ?", {*email, *username})) {
            r.error(409, "account_already_exists");
            return;
        }
        const bool fast = m_config.fastPasswordHash;
        const QString pw = *password;
        // The work lambda gets only copies of the password and the flag. The completion lambda
        // receives the hash and does all the database work.
        runHash([pw, fast] { return crypto::hashPassword(pw, fast); },
                [this, r, email = *email, username = *username, displayName = *displayName,
                 codeId](const QString &hash) {
                    // An empty hash is answered as a store failure.
                    if (hash.isEmpty())
                        return storeFailed(r);
                    Store::Tx tx(m_store);
                    if (m_store.one("SELECT 1 FROM users WHERE email = ? OR username = ?",
                                    {email, username}))
                        return r.error(409, "account_already_exists");
                    const QString id = crypto::randomId();
                    const qint64 now = nowMs();
                    m_store.exec("INSERT INTO users(id, email, username, display_name, password_hash, "
                                 "created_at) VALUES (?, ?, ?, ?, ?, ?)",
                                 {id, email, username, displayName, hash, now});
                    // The update must touch exactly one row. If another registration used the code
                    // meanwhile it touches none, and the request fails with the user insert left
                    // uncommitted.
                    if (codeId != 0
                        && m_store.exec("UPDATE registration_codes SET used_at = ?, used_by = ? "
                                        "WHERE id = ? AND used_at IS NULL",
                                        {now, id, codeId}) != 1)
                        return r.error(400, "invalid_registration_code");
                    // The session is written in the same transaction, so a failed commit leaves
                    // neither the account nor the session.
                    const QJsonObject tokens = newSession(id);
                    if (!tx.commit())
                        return storeFailed(r);
                    r.json(201, tokens);
                });
    });

    m_router.add("POST", QStringLiteral("/api/v1/auth/login"), [this](HttpRequest &req, Responder r) {
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        // Minimum lengths are 0 here, so short values still pass through rate limiting and hashing
        // rather than failing early.
        const auto email = valid::text(body, "email", true, 0, 254);
        const auto password = valid::text(body, "password", false, 0, 128);
        if (!email || !password) {
            r.error(400, "invalid_input");
            return;
        }
        // Allows thirty attempts a minute per address and ten per lower-cased email.
        if (!m_limiter.allow(QStringLiteral("login:addr:") + req.remote.toString(), 30)
            || !m_limiter.allow(QStringLiteral("login:acct:") + email->toLower(), 10)) {
            r.error(429, "rate_limited");
            return;
        }
        const auto row = m_store.one("SELECT id, password_hash FROM users WHERE email = ?", {*email});
        const QString userId = row ? row->at(0).toString() : QString();
        // With no matching row, userId stays empty, so the completion refuses even if the dummy
        // hash verified.
        const QString stored = row ? row->at(1).toString() : m_passwordDummy;
        const QString pw = *password;
        // An unknown address costs the same time as a wrong password.
        runHash([stored, pw] { return crypto::verifyPassword(stored, pw) ? QStringLiteral("1") : QString(); },
                [this, r, userId](const QString &ok) {
                    if (ok.isEmpty() || userId.isEmpty())
                        return r.error(401, "invalid_credentials");
                    Store::Tx tx(m_store);
                    const QJsonObject tokens = newSession(userId);
                    if (tokens.isEmpty() || !tx.commit())
                        return r.error(401, "invalid_credentials"); // account removed meanwhile
                    r.json(200, tokens);
                });
    });

    m_router.add("POST", QStringLiteral("/api/v1/auth/refresh"), [this](HttpRequest &req, Responder r) {
        QJsonObject body;
        if (!bodyObject(req, r, &body))
            return;
        const auto token = valid::text(body, "refresh_token", false, 0, 200);
        if (!token) {
            r.error(400, "invalid_input");
            return;
        }
        // Only the address can be limited before the lookup, because the owning user is known only
        // once the token matches.
        if (!m_limiter.allow(QStringLiteral("refresh:addr:") + req.remote.toString(), 60)) {
            r.error(429, "rate_limited");
            return;
        }
        const auto row = m_store.one(
            "SELECT r.session_id, r.used, r.expires_at, s.user_id FROM refresh_tokens r "
            "JOIN sessions s ON s.id = r.session_id WHERE r.hash = ?",
            {secretHash(*token)});
        if (!row) {
            r.error(401, "invalid_credentials");
            return;
        }
        const qint64 session = row->at(0).toLongLong();
        // The second limit, 30 a minute, is keyed by the user id taken from the joined session.
        if (!m_limiter.allow(QStringLiteral("refresh:acct:") + row->at(3).toString(), 30)) {
            r.error(429, "rate_limited");
            return;
        }
        Store::Tx tx(m_store);
        // used is checked before expiry, so an expired token that was already rotated still ends
        // the session.
        if (row->at(1).toInt() != 0) {
            // A rotated token came back: someone holds a copy. End the whole session.
            m_store.exec("DELETE FROM sessions WHERE id = ?", {session});
            tx.commit();
            r.error(401, "invalid_credentials");
            return;
        }
        // An expired, unused token is refused without changes; the transaction is left
        // uncommitted.
        if (row->at(2).toLongLong() <= nowMs()) {
            r.error(401, "invalid_credentials");
            return;
        }
        // Marking the old token used before issuing the new pair is what lets a later replay be
        // caught above.
        m_store.exec("UPDATE refresh_tokens SET used = 1 WHERE hash = ?", {secretHash(*token)});
        const QJsonObject tokens = issueTokens(session);
        if (!tx.commit())
            return storeFailed(r);
        r.json(200, tokens);
    });

    userRoute("POST", QStringLiteral("/auth/logout"), [this](HttpRequest &, const Responder &r, const AuthUser &u) {
        // Deletes only the caller's current session; the user's other sessions stay signed in. A
        // negative result means a store error.
        if (m_store.exec("DELETE FROM sessions WHERE id = ?", {u.sessionId}) < 0)
            return storeFailed(r);
        r.noContent();
    });

    userRoute("GET", QStringLiteral("/me"), [](HttpRequest &, const Responder &r, const AuthUser &u) {
        r.json(200, QJsonObject{{QStringLiteral("id"), u.id},
                                {QStringLiteral("username"), u.username},
                                {QStringLiteral("display_name"), u.displayName},
                                {QStringLiteral("email"), u.email},
                                {QStringLiteral("is_admin"), u.isAdmin},
                                {QStringLiteral("mega_admin"), u.megaAdmin}});
    });
}

} // namespace lumetra::service
