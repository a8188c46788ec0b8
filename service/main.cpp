// lumetra-service: `serve` runs the reference service, `admin` changes its database.
// The start, step by step:
//  1. The command line (CommandLine, one parser), with secrets from the environment.
//  2. admin: the command runs on the database and the process ends.
//  3. serve: SIGINT and SIGTERM end the event loop, so the database closes cleanly;
//     SIGPIPE is ignored.
//  4. The service opens its database and listens; the address goes to stdout.
#include "commandline.h"
#include "service.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumetra::service;

static int s_signalFd[2] = {-1, -1};

static void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(s_signalFd[0], &c, 1);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // 1.
    const std::optional<CommandLine> line = CommandLine::parse(app.arguments().mid(1), err);
    if (!line)
        return 2;
    const ServiceConfig &config = line->config;
    // 2.
    if (line->mode == CommandLine::Mode::Admin)
        return runAdminCommand(config.databasePath, line->admin, config.tokenPepper, out, err);

    // 3.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalFd) == 0) {
        auto *notifier = new QSocketNotifier(s_signalFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    std::signal(SIGPIPE, SIG_IGN);

    // 4.
    Service service(config);
    QString error;
    if (!service.start(&error)) {
        err << "lumetra-service: " << error << '\n';
        return 1;
    }
    const QString shown = config.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + config.listenAddress.toString() + QLatin1Char(']')
        : config.listenAddress.toString();
    out << "listening on http://" << shown << ':' << service.port() << Qt::endl;
    return app.exec();
}
