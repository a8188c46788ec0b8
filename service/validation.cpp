/*
 * Checks single fields of JSON request objects and plain strings. Each check gives the converted
 * value, or nothing (false for the string checks) when any rule fails. ftsPhrase turns search text
 * into one quoted FTS5 phrase.
 */
#include "validation.h"

#include <QRegularExpression>

#include <cmath>

namespace lumetra::service::valid {

std::optional<QString> text(const QJsonObject &o, const char *key, bool trim, int min, int max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    QString s = v.toString();
    if (trim)
        s = s.trimmed();
    // Trimming comes before the length check, so with min 3 the text "  ab " fails. Lengths count
    // UTF-16 code units.
    if (s.size() < min || s.size() > max)
        return std::nullopt;
    if (s.isNull())
        s = QStringLiteral(""); // an empty text, not a missing one (NULL in the database)
    return s;
}

std::optional<qint64> integer(const QJsonObject &o, const char *key, qint64 min, qint64 max)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The floor test rejects 2.5. The bounds are compared as doubles, so bounds above 2^53 are not
    // exact.
    if (!std::isfinite(d) || std::floor(d) != d || d < double(min) || d > double(max))
        return std::nullopt;
    return qint64(d);
}

std::optional<bool> boolean(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

bool email(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"));
    return s.size() <= 254 && re.match(s).hasMatch();
}

bool username(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{3,24}$"));
    return re.match(s).hasMatch();
}

bool uuid(const QString &s)
{
    static const QRegularExpression re(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(s).hasMatch();
}

bool emoji(const QString &s)
{
    if (s.isEmpty() || s.size() > 32)
        return false;
    bool nonAscii = false;
    for (const QChar c : s) {
        // Letters and digits of any script are refused. The non-ASCII test refuses plain
        // punctuation such as ":)".
        if (c.isSpace() || c.category() == QChar::Other_Control || c.isLetterOrNumber())
            return false;
        if (c.unicode() >= 0x80)
            nonAscii = true;
    }
    return nonAscii;
}

std::optional<qint64> messageId(const QString &s)
{
    // Nineteen digits is the longest a positive qint64 can be. toLongLong still rejects 19-digit
    // values above its maximum. Leading zeros pass: "007" gives 7.
    if (s.isEmpty() || s.size() > 19)
        return std::nullopt;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    if (!ok || v <= 0)
        return std::nullopt;
    return v;
}

std::optional<qint64> messageId(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    return messageId(v.toString());
}

std::optional<QString> ftsPhrase(const QString &q)
{
    bool word = false;
    for (const QChar c : q)
        if (c.isLetterOrNumber())
            word = true;
    if (!word)
        return std::nullopt;
    QString inner = q;
    // Inside an FTS5 string a quote is written twice, so ab"c becomes "ab""c" *, and the trailing
    // * makes the last word a prefix.
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QStringLiteral("\" *");
}

} // namespace lumetra::service::valid
