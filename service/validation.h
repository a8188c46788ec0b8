#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace lumetra::service::valid {

// A text field: present, a JSON string, optionally trimmed, length (UTF-16 code
// units) within [min, max]. Nothing when any of that fails.
std::optional<QString> text(const QJsonObject &o, const char *key, bool trim, int min, int max);
// A whole JSON number within [min, max].
std::optional<qint64> integer(const QJsonObject &o, const char *key, qint64 min, qint64 max);
std::optional<bool> boolean(const QJsonObject &o, const char *key);

bool email(const QString &s);          // the WHATWG "valid e-mail address"
bool username(const QString &s);       // [A-Za-z0-9_]{3,24}
bool uuid(const QString &s);           // 8-4-4-4-12 hexadecimal digits
bool emoji(const QString &s);          // one emoji (loose: short, no letters, digits or spaces)
// A message id: decimal digits that fit a signed 64-bit integer, above zero.
std::optional<qint64> messageId(const QString &s);
// A JSON value that must be a message id written as text.
std::optional<qint64> messageId(const QJsonValue &v);

// The user's search text as one FTS5 phrase whose last word may be a prefix;
// nothing when the text holds no word characters at all.
std::optional<QString> ftsPhrase(const QString &q);

} // namespace lumetra::service::valid
