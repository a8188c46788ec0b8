/*
 * Keeps the latest link, starting with the start's own. When forwarded arguments carry a link it
 * replaces the current one and newLinks is emitted; arguments without a link change nothing.
 */
#include "LinkService.h"

namespace lumetra {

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
    const std::optional<QString> link = StartOptions::parse(arguments).link;
    if (!link)
        return;
    m_current = link;
    emit newLinks(QStringList {*link});
}

} // namespace lumetra
