/*
 * Wraps libsodium for random values, HMAC-SHA256, Argon2id password hashes and HS256 JWT signing,
 * converting between Qt byte and string types and libsodium's C buffers. init() must succeed
 * before any other function is called. The random string helpers draw each character independently
 * from a fixed alphabet.
 */
#include "crypto.h"

#include <QJsonDocument>

#include <sodium.h>

namespace lumetra::service::crypto {

bool init() { return sodium_init() >= 0; }

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    randombytes_buf(b.data(), size_t(n));
    return b;
}

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomToken() { return QString::fromLatin1(base64Url(randomBytes(32))); }

QString randomHex32() { return QString::fromLatin1(randomBytes(32).toHex()); }

// randombytes_uniform returns an index below len without modulo bias; with the 36-character
// alphabet, each of the 16 id characters is one of 36.
static QString randomFrom(const char *alphabet, int n)
{
    const uint32_t len = uint32_t(qstrlen(alphabet));
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s.append(QLatin1Char(alphabet[randombytes_uniform(len)]));
    return s;
}

QString randomId() { return randomFrom("abcdefghijklmnopqrstuvwxyz0123456789", 16); }

QString randomRegistrationCode()
{
    return QStringLiteral("LX-") + randomFrom("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 16);
}

// The streaming HMAC API takes a key of any length.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char *>(key.constData()),
                                size_t(key.size()));
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char *>(data.constData()),
                                  quint64(data.size()));
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// An empty string signals a hashing failure. The result is a NUL-terminated ASCII string that
// records the algorithm and cost parameters.
QString hashPassword(const QString &password, bool fast)
{
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const unsigned long long ops = fast ? crypto_pwhash_argon2id_OPSLIMIT_MIN
                                        : crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
    const size_t mem = fast ? crypto_pwhash_argon2id_MEMLIMIT_MIN
                            : crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, pw.constData(), quint64(pw.size()), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

// An empty stored hash is refused before reaching libsodium. Verification reads the cost
// parameters from the stored string, so hashes made with the fast settings still verify.
bool verifyPassword(const QString &stored, const QString &password)
{
    const QByteArray h = stored.toLatin1();
    const QByteArray pw = password.toUtf8();
    if (h.isEmpty())
        return false;
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
}

// The signature covers "header.body" exactly as encoded; all three parts are base64url without
// padding.
QString jwtHs256(const QJsonObject &payload, const QByteArray &secret)
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray signingInput = header + '.' + body;
    return QString::fromLatin1(signingInput + '.' + base64Url(hmacSha256(secret, signingInput)));
}

} // namespace lumetra::service::crypto
