#include "InviteLink.h"

#include <QStringList>

namespace lumetra {

namespace {

bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isSchemeChar(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiAlpha(c) || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

bool isLowerHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

bool isSingleDot(QStringView s)
{
    return s == u"." || s.compare(u"%2e", Qt::CaseInsensitive) == 0;
}

bool isDoubleDot(QStringView s)
{
    return s == u".." || s.compare(u".%2e", Qt::CaseInsensitive) == 0 || s.compare(u"%2e.", Qt::CaseInsensitive) == 0
           || s.compare(u"%2e%2e", Qt::CaseInsensitive) == 0;
}

// The path segments of `path` (text from the first "/" up to the query or
// fragment), dot segments resolved.
QList<QStringView> pathSegments(QStringView path)
{
    QList<QStringView> segments;
    if (path.isEmpty())
        return segments;
    qsizetype start = 1; // past the leading "/"
    for (;;) {
        const qsizetype slash = path.indexOf(u'/', start);
        const bool last = slash < 0;
        const QStringView segment = path.sliced(start, (last ? path.size() : slash) - start);
        if (isDoubleDot(segment)) {
            if (!segments.isEmpty())
                segments.removeLast();
            if (last)
                segments.append(QStringView());
        } else if (isSingleDot(segment)) {
            if (last)
                segments.append(QStringView());
        } else {
            segments.append(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    return segments;
}

} // namespace

std::optional<QString> parseInviteLink(QStringView link)
{
    // Outer C0 controls and spaces go; tabs and newlines go everywhere.
    qsizetype begin = 0, end = link.size();
    while (begin < end && link[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && link[end - 1].unicode() <= 0x20)
        --end;
    QString s;
    s.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t u = link[i].unicode();
        if (u != '\t' && u != '\n' && u != '\r')
            s.append(link[i]);
    }

    // Scheme: a letter, then letters, digits, "+", "-", ".", up to ":".
    if (s.isEmpty() || !isAsciiAlpha(s[0]))
        return std::nullopt;
    qsizetype i = 1;
    while (i < s.size() && isSchemeChar(s[i]))
        ++i;
    if (i == s.size() || s[i] != u':')
        return std::nullopt;
    if (QStringView(s).first(i).compare(u"lumetra", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    ++i;

    // Without "//" there is no host at all.
    if (!QStringView(s).sliced(i).startsWith(u"//"))
        return std::nullopt;
    i += 2;

    // Authority: up to the first "/", "?" or "#"; credentials before its last "@".
    qsizetype authorityEnd = i;
    while (authorityEnd < s.size() && s[authorityEnd] != u'/' && s[authorityEnd] != u'?' && s[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView hostAndPort = QStringView(s).sliced(i, authorityEnd - i);
    const qsizetype at = hostAndPort.lastIndexOf(u'@');
    if (at >= 0) {
        // Only "" and ":" leave both user name and password empty.
        const QStringView credentials = hostAndPort.first(at);
        if (!credentials.isEmpty() && credentials != u":")
            return std::nullopt;
        hostAndPort = hostAndPort.sliced(at + 1);
        if (hostAndPort.isEmpty())
            return std::nullopt;
    }
    // Host up to a ":" outside brackets; the rest is the port.
    qsizetype colon = -1;
    bool inBrackets = false;
    for (qsizetype k = 0; k < hostAndPort.size(); ++k) {
        if (hostAndPort[k] == u'[')
            inBrackets = true;
        else if (hostAndPort[k] == u']')
            inBrackets = false;
        else if (hostAndPort[k] == u':' && !inBrackets) {
            colon = k;
            break;
        }
    }
    const QStringView host = colon < 0 ? hostAndPort : hostAndPort.first(colon);
    if (host != u"invite")
        return std::nullopt;
    if (colon >= 0 && colon + 1 < hostAndPort.size())
        return std::nullopt; // a port, valid or not, is not part of an invite link

    // Path, then query and fragment, which must both be empty.
    qsizetype pathEnd = authorityEnd;
    while (pathEnd < s.size() && s[pathEnd] != u'?' && s[pathEnd] != u'#')
        ++pathEnd;
    const QStringView rest = QStringView(s).sliced(pathEnd);
    if (!rest.isEmpty() && rest != u"?" && rest != u"#" && rest != u"?#")
        return std::nullopt;
    const QList<QStringView> segments = pathSegments(QStringView(s).sliced(authorityEnd, pathEnd - authorityEnd));
    if (segments.size() != 1 || segments[0].size() != 64)
        return std::nullopt;
    for (QChar c : segments[0]) {
        if (!isLowerHex(c))
            return std::nullopt;
    }
    return segments[0].toString();
}

QString inviteLinkFor(const QString &code)
{
    return QStringLiteral("lumetra://invite/") + code;
}

} // namespace lumetra
