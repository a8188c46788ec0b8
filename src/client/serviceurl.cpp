/*
 * Checks a configured service base URL against the rule of https, or http to a loopback host only,
 * and builds the chat socket URL from an accepted base.
 */
#include "client/serviceurl.h"

#include <QUrl>

namespace lumetra {

std::optional<QString> acceptBaseUrl(const QString &url)
{
    QString base = url;
    if (base.endsWith(u'/'))
        base.chop(1);

    const QUrl parsed(base, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return std::nullopt;
    const QString scheme = parsed.scheme(); // QUrl lower-cases the scheme
    if (scheme == u"https") {
        if (parsed.host().isEmpty())
            return std::nullopt;
        return base;
    }
    if (scheme == u"http") {
        // host() gives IPv6 addresses without brackets, in their shortest form.
        const QString host = parsed.host(QUrl::FullyEncoded);
        if (host == u"127.0.0.1" || host == u"localhost" || host == u"::1")
            return base;
    }
    return std::nullopt;
}

QString socketUrlFor(const QString &baseUrl)
{
    QString url = baseUrl;
    if (url.startsWith(u"http", Qt::CaseInsensitive))
        url.replace(0, 4, u"ws"_qs);
    return url + u"/chat/ws"_qs;
}

} // namespace lumetra
