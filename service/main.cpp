// lumetra-service: `serve` runs the reference service, `admin` changes its database.
#include "admin_cli.h"
#include "config.h"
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

static void usage(QTextStream &err)
{
    err << "usage:\n"
           "  lumetra-service serve --listen HOST:PORT --db FILE [--code-required] [--no-rate-limit]\n"
           "      [--livekit-url URL --livekit-key KEY --livekit-secret SECRET] [--releases DIR]\n"
           "      [--token-pepper TEXT] [--access-token-ttl SECONDS] [--idle-timeout SECONDS]\n"
           "      [--fast-password-hash]\n"
           "  lumetra-service admin --db FILE grant EMAIL [--mega]\n"
           "  lumetra-service admin --db FILE add-code CODE\n"
           "  lumetra-service admin --db FILE delete-account EMAIL\n"
           "Secrets may also come from LIVEKIT_KEY, LIVEKIT_SECRET and LUMETRA_TOKEN_PEPPER.\n";
}

static QByteArray envValue(const char *name) { return qgetenv(name); }

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    args.removeFirst();

    ServiceConfig config;
    config.tokenPepper = envValue("LUMETRA_TOKEN_PEPPER");
    config.livekitKey = QString::fromUtf8(envValue("LIVEKIT_KEY"));
    config.livekitSecret = envValue("LIVEKIT_SECRET");
    config.fastPasswordHash = envValue("LUMETRA_FAST_PASSWORD_HASH") == "1";

    QStringList rest;
    QString listen;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&](QString *into) {
            if (i + 1 >= args.size())
                return false;
            *into = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--db") && value(&v)) config.databasePath = v;
        else if (a == QLatin1String("--listen") && value(&v)) listen = v;
        else if (a == QLatin1String("--code-required")) config.codeRequired = true;
        else if (a == QLatin1String("--no-rate-limit")) config.rateLimit = false;
        else if (a == QLatin1String("--fast-password-hash")) config.fastPasswordHash = true;
        else if (a == QLatin1String("--livekit-url") && value(&v)) config.livekitUrl = v;
        else if (a == QLatin1String("--livekit-key") && value(&v)) config.livekitKey = v;
        else if (a == QLatin1String("--livekit-secret") && value(&v)) config.livekitSecret = v.toUtf8();
        else if (a == QLatin1String("--releases") && value(&v)) config.releasesDir = v;
        else if (a == QLatin1String("--token-pepper") && value(&v)) config.tokenPepper = v.toUtf8();
        else if (a == QLatin1String("--access-token-ttl") && value(&v)) config.accessTokenSeconds = v.toInt();
        else if (a == QLatin1String("--idle-timeout") && value(&v)) config.idleSeconds = config.headerDeadlineSeconds = v.toInt();
        else if (a.startsWith(QLatin1String("--")) && mode == QLatin1String("serve")) {
            err << "unknown or incomplete option " << a << '\n';
            usage(err);
            return 2;
        } else rest.append(a);
    }
    if (config.databasePath.isEmpty()) {
        usage(err);
        return 2;
    }

    if (mode == QLatin1String("admin"))
        return runAdminCommand(config.databasePath, rest, config.tokenPepper, out, err);
    if (mode != QLatin1String("serve") || !rest.isEmpty() || listen.isEmpty()) {
        usage(err);
        return 2;
    }

    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = listen.mid(colon + 1).toUInt(&portOk);
    QString host = listen.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (colon <= 0 || !portOk || port > 65535 || !config.listenAddress.setAddress(host)) {
        err << "--listen wants HOST:PORT with an IP address, for example 127.0.0.1:8080\n";
        return 2;
    }
    config.listenPort = quint16(port);
    if (config.accessTokenSeconds <= 0 || config.idleSeconds <= 0) {
        err << "--access-token-ttl and --idle-timeout want a positive number of seconds\n";
        return 2;
    }
    if (!config.livekitUrl.isEmpty() && (config.livekitKey.isEmpty() || config.livekitSecret.isEmpty())) {
        err << "--livekit-url needs a key and a secret (--livekit-key/--livekit-secret or LIVEKIT_KEY/LIVEKIT_SECRET)\n";
        return 2;
    }

    // SIGINT/SIGTERM end the event loop, so the database closes cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalFd) == 0) {
        auto *notifier = new QSocketNotifier(s_signalFd[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    std::signal(SIGPIPE, SIG_IGN);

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
