#pragma once
// The service's command line, read by one parser (QCommandLineParser):
//
//   lumetra-service serve --listen HOST:PORT --db FILE [options]
//   lumetra-service admin --db FILE grant EMAIL [--mega] | add-code CODE | delete-account EMAIL
//
// Secrets may also come from the environment (LIVEKIT_KEY, LIVEKIT_SECRET,
// LUMETRA_TOKEN_PEPPER); an option given on the command line wins.

#include "admin_cli.h"
#include "config.h"

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace lumetra::service {

struct CommandLine
{
    enum class Mode { Serve, Admin };
    Mode mode = Mode::Serve;
    ServiceConfig config; // serve: everything the service starts with; admin: the database, the pepper
    AdminCommand admin;   // admin only

    // The command line without the program name. Nothing when it is refused: the reason
    // and the usage are then on `err` (the process ends with status 2).
    static std::optional<CommandLine> parse(const QStringList &arguments, QTextStream &err,
                                            const std::function<QByteArray(const char *)> &environment = qgetenv);
};

} // namespace lumetra::service
