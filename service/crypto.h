#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace lumetra::service::crypto {

bool init(); // libsodium; call once before anything below

QString randomToken();            // 256 random bits, base64url without padding
QString randomHex32();            // 256 random bits as 64 lower-case hex digits
QString randomId();               // 16 characters [a-z0-9], for users, communities, channels
QString randomRegistrationCode(); // "LX-" + 16 characters of an unambiguous alphabet
QByteArray randomBytes(int n);

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
QByteArray base64Url(const QByteArray &data);

// Argon2id; blocking, so callers run it off the event thread.
QString hashPassword(const QString &password, bool fast);
bool verifyPassword(const QString &stored, const QString &password);

// A compact JWS with HS256.
QString jwtHs256(const QJsonObject &payload, const QByteArray &secret);

} // namespace lumetra::service::crypto
