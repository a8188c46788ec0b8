/*
 * Splits a name into words on whitespace and U+FEFF, working in code points so a character outside
 * the Basic Multilingual Plane counts as one letter, and takes initials from those words. The tone
 * is a base-31 hash of the id's code points, reduced to 0–7.
 */
#include "Avatar.h"

#include <QStringList>

#include <cstdlib>

namespace lumetra {

namespace {

bool isBlank(char32_t c)
{
    return c == 0xFEFF || QChar::isSpace(c);
}

QList<QString> words(const QString &name)
{
    QList<QString> out;
    QString current;
    for (char32_t c : name.toUcs4()) {
        if (isBlank(c)) {
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
            continue;
        }
        current.append(QString::fromUcs4(&c, 1));
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

QString firstCodePoints(const QString &word, int n)
{
    const QList<uint> points = word.toUcs4();
    QString out;
    for (int i = 0; i < n && i < points.size(); ++i) {
        const char32_t c = points[i];
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

} // namespace

QString initials(const QString &name, int count)
{
    // Any count other than 2 is treated as 1.
    count = count == 2 ? 2 : 1;
    const QList<QString> w = words(name);
    if (w.isEmpty())
        return QStringLiteral("?");
    // A single word gives its first `count` code points, so "anna" with count 2 gives "AN".
    if (count == 1 || w.size() == 1)
        return firstCodePoints(w.first(), count).toUpper();
    QString out;
    for (int i = 0; i < count && i < w.size(); ++i)
        out += firstCodePoints(w[i], 1);
    return out.toUpper();
}

int toneOfHash(qint32 hash)
{
    // Widening to 64 bits before llabs keeps the absolute value of -2147483648 in range; the
    // result is 0 to 7.
    return int(std::llabs(qint64(hash)) % 8);
}

int toneIndex(const QString &id)
{
    quint32 h = 0; // unsigned arithmetic wraps exactly like a two's-complement int32
    // Example: for id "ab", h = 97, then 97*31 + 98 = 3105, and 3105 % 8 gives tone 1.
    for (char32_t c : id.toUcs4())
        h = h * 31u + quint32(c);
    return toneOfHash(qint32(h));
}

QString toneClass(const QString &id)
{
    return QStringLiteral("tone-") + QString::number(toneIndex(id));
}

} // namespace lumetra
