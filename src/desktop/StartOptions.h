#pragma once
// The client's command line, read by one parser (QCommandLineParser). Every start reads
// it once, before any application object exists; the desktop host reads the arguments
// a later start hands over with the same parser.
//
//   lumetra [--service-url URL] [--background] [--no-host] [LINK]
//   lumetra --version
//   lumetra --install-desktop-entry
//
// Arguments it does not know (the platform's own, such as -platform) are left alone.

#include <QString>
#include <QStringList>

#include <optional>

namespace lumetra {

struct StartOptions
{
    QStringList arguments;            // as given, without the program name
    bool version = false;             // print the version and end
    bool installDesktopEntry = false; // install the lumetra: link handler entry and end
    bool background = false;          // started at login: no window at start
    bool noHost = false;              // run the front-end alone, without the desktop host
    // The service base URL asked for (the last one wins); empty when the option came
    // without a value, which the URL rule then refuses.
    std::optional<QString> serviceUrl;
    // The lumetra: link the program was started with: the one argument besides
    // --service-url and its value, when it begins with "lumetra:".
    std::optional<QString> link;

    static StartOptions parse(const QStringList &arguments);
    static StartOptions parse(int argc, char **argv);

    QString serviceUrlOr(const QString &builtIn) const { return serviceUrl.value_or(builtIn); }
};

} // namespace lumetra
