/*
 * Turns the argument list (without the program name) into a CommandLine. Environment values are
 * read first as defaults, then one QCommandLineParser overwrites them with any options given. Each
 * refusal writes a reason and/or the usage to `err` and returns nothing. Admin mode stops after
 * the database check and passes its positional words on as they are. Serve mode also needs a valid
 * listen address, positive durations, and a LiveKit key and secret whenever a LiveKit URL is set.
 */
#include "commandline.h"

#include <QCommandLineParser>

namespace lumetra::service {

namespace {

void usage(QTextStream &err)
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

// "HOST:PORT" with an IP address (IPv6 in brackets).
bool readListen(const QString &listen, ServiceConfig &config)
{
    // Splitting at the last colon keeps IPv6 colons in the host: "[::1]:8080" gives host "[::1]",
    // stripped to "::1", and port 8080.
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = listen.mid(colon + 1).toUInt(&portOk);
    QString host = listen.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // colon <= 0 refuses both a missing colon (-1) and an empty host (":8080"); setAddress takes
    // only a literal IP, so a host name such as "localhost" is refused.
    if (colon <= 0 || !portOk || port > 65535 || !config.listenAddress.setAddress(host))
        return false;
    config.listenPort = quint16(port);
    return true;
}

} // namespace

std::optional<CommandLine> CommandLine::parse(const QStringList &arguments, QTextStream &err,
                                              const std::function<QByteArray(const char *)> &environment)
{
    CommandLine line;
    ServiceConfig &config = line.config;
    // Read before parsing so that a command-line option set below overwrites the environment
    // value; an unset variable gives an empty value.
    config.tokenPepper = environment("LUMETRA_TOKEN_PEPPER");
    config.livekitKey = QString::fromUtf8(environment("LIVEKIT_KEY"));
    config.livekitSecret = environment("LIVEKIT_SECRET");
    config.fastPasswordHash = environment("LUMETRA_FAST_PASSWORD_HASH") == "1";

    // An empty list gives an empty mode, which is refused with the usage like any other unknown
    // word.
    const QString mode = arguments.value(0);
    const bool serve = mode == QLatin1String("serve");
    if (!serve && mode != QLatin1String("admin")) {
        usage(err);
        return std::nullopt;
    }
    line.mode = serve ? Mode::Serve : Mode::Admin;

    // Builds an option that takes a value; the description stays empty because the usage text is
    // written by hand.
    auto valued = [](const char *name, const char *valueName) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName));
    };
    const QCommandLineOption db = valued("db", "file"), listen = valued("listen", "host:port"),
                             livekitUrl = valued("livekit-url", "url"), livekitKey = valued("livekit-key", "key"),
                             livekitSecret = valued("livekit-secret", "secret"), releases = valued("releases", "dir"),
                             pepper = valued("token-pepper", "text"), ttl = valued("access-token-ttl", "seconds"),
                             idle = valued("idle-timeout", "seconds");
    const QCommandLineOption codeRequired(QStringLiteral("code-required")), noRateLimit(QStringLiteral("no-rate-limit")),
        fastHash(QStringLiteral("fast-password-hash")), mega(QStringLiteral("mega"));
    QCommandLineParser parser;
    parser.addOptions({db, listen, livekitUrl, livekitKey, livekitSecret, releases, pepper, ttl, idle, codeRequired,
                       noRateLimit, fastHash});
    // --mega is registered only for admin, so in serve mode it makes parse() fail as an unknown
    // option.
    if (!serve)
        parser.addOption(mega);
    // The parser treats the first element as the program name, so a fixed name replaces the mode
    // word.
    if (!parser.parse(QStringList{QStringLiteral("lumetra-service")} + arguments.mid(1))) {
        err << "unknown or incomplete option: " << parser.errorText() << '\n';
        usage(err);
        return std::nullopt;
    }

    // Assigns only when the option was given, so the environment default survives otherwise.
    auto text = [&parser](const QCommandLineOption &o, auto &into) {
        if (parser.isSet(o))
            into = parser.value(o);
    };
    text(db, config.databasePath);
    text(livekitUrl, config.livekitUrl);
    text(livekitKey, config.livekitKey);
    text(releases, config.releasesDir);
    if (parser.isSet(livekitSecret))
        config.livekitSecret = parser.value(livekitSecret).toUtf8();
    if (parser.isSet(pepper))
        config.tokenPepper = parser.value(pepper).toUtf8();
    if (parser.isSet(ttl))
        config.accessTokenSeconds = parser.value(ttl).toInt();
    // One value sets both the idle timeout and the header deadline; non-numeric text gives 0,
    // which serve mode refuses below.
    if (parser.isSet(idle))
        config.idleSeconds = config.headerDeadlineSeconds = parser.value(idle).toInt();
    config.codeRequired = parser.isSet(codeRequired);
    config.rateLimit = !parser.isSet(noRateLimit);
    // Either the environment ("1") or the flag turns it on; the flag cannot turn off the
    // environment setting.
    config.fastPasswordHash = config.fastPasswordHash || parser.isSet(fastHash);
    if (config.databasePath.isEmpty()) {
        usage(err);
        return std::nullopt;
    }

    if (!serve) {
        // Admin keeps its positional words unchecked; serve-only options given here are parsed but
        // not checked.
        line.admin = AdminCommand{parser.positionalArguments(), parser.isSet(mega)};
        return line;
    }
    // Serve takes no positional words and must have --listen.
    if (!parser.positionalArguments().isEmpty() || !parser.isSet(listen)) {
        usage(err);
        return std::nullopt;
    }
    if (!readListen(parser.value(listen), config)) {
        err << "--listen wants HOST:PORT with an IP address, for example 127.0.0.1:8080\n";
        return std::nullopt;
    }
    if (config.accessTokenSeconds <= 0 || config.idleSeconds <= 0) {
        err << "--access-token-ttl and --idle-timeout want a positive number of seconds\n";
        return std::nullopt;
    }
    // Key and secret may come from either source, since the environment was loaded before the
    // options.
    if (!config.livekitUrl.isEmpty() && (config.livekitKey.isEmpty() || config.livekitSecret.isEmpty())) {
        err << "--livekit-url needs a key and a secret (--livekit-key/--livekit-secret or LIVEKIT_KEY/LIVEKIT_SECRET)\n";
        return std::nullopt;
    }
    return line;
}

} // namespace lumetra::service
