#pragma once

#include <QObject>
#include <QStringList>

#include <optional>

namespace lumetra {

// What the command line asks of the host.
struct StartOptions {
    QStringList arguments;          // without the program name
    bool background = false;        // started at login: no window at start
    bool noHost = false;            // run the front-end alone, without the desktop host
    std::optional<QString> link;    // the lumetra: link the program was started with

    static StartOptions parse(const QStringList &arguments);
};

// The lumetra: link the program was started with, if any. The arguments carry a link
// when, apart from the development option --service-url and its value, they are one
// single argument that begins with "lumetra:".
std::optional<QString> linkFromArguments(const QStringList &arguments);

// Keeps the current link and tells the front-end about links that later starts of the
// program hand over.
class LinkService : public QObject
{
    Q_OBJECT
public:
    explicit LinkService(std::optional<QString> startLink, QObject *parent = nullptr);

    // The links of the start (one element), or nothing after a start without a link.
    std::optional<QStringList> currentLinks() const;

    // Arguments of a later start: when they carry a link it becomes the current link
    // and newLinks is emitted with it alone.
    void handleForwardedArguments(const QStringList &arguments);

signals:
    void newLinks(const QStringList &links);

private:
    std::optional<QString> m_current;
};

} // namespace lumetra
