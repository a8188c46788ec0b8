#pragma once

#include "StartOptions.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace lumetra {

// Keeps the current link and tells the front-end about links that later starts of the
// program hand over.
class LinkService : public QObject
{
    Q_OBJECT
public:
    explicit LinkService(std::optional<QString> startLink, QObject *parent = nullptr);

    // The links of the start (one element), or nothing after a start without a link.
    std::optional<QStringList> currentLinks() const;

    // Arguments of a later start (read as StartOptions does): when they carry a link it
    // becomes the current link and newLinks is emitted with it alone.
    void handleForwardedArguments(const QStringList &arguments);

signals:
    void newLinks(const QStringList &links);

private:
    std::optional<QString> m_current;
};

} // namespace lumetra
