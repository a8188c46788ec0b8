#include "LinkService.h"

namespace lumetra {

StartOptions StartOptions::parse(const QStringList &arguments)
{
    StartOptions o;
    o.arguments = arguments;
    o.background = arguments.contains(QStringLiteral("--background"));
    o.noHost = arguments.contains(QStringLiteral("--no-host"));
    o.link = linkFromArguments(arguments);
    return o;
}

std::optional<QString> linkFromArguments(const QStringList &arguments)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--service-url")) {
            ++i;
            continue;
        }
        if (arguments[i].startsWith(QLatin1String("--service-url=")))
            continue;
        rest.append(arguments[i]);
    }
    if (rest.size() != 1 || !rest.first().startsWith(QLatin1String("lumetra:"), Qt::CaseInsensitive))
        return std::nullopt;
    return rest.first();
}

LinkService::LinkService(std::optional<QString> startLink, QObject *parent)
    : QObject(parent)
    , m_current(std::move(startLink))
{
}

std::optional<QStringList> LinkService::currentLinks() const
{
    if (!m_current)
        return std::nullopt;
    return QStringList {*m_current};
}

void LinkService::handleForwardedArguments(const QStringList &arguments)
{
    const std::optional<QString> link = linkFromArguments(arguments);
    if (!link)
        return;
    m_current = link;
    emit newLinks(QStringList {*link});
}

} // namespace lumetra
