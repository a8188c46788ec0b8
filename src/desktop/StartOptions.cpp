/*
 * Turns the program's arguments, without the program name, into StartOptions: four flags, an
 * optional service URL and a link. A link is kept only when it is the sole clean argument and
 * starts with "lumetra:". The argv overload converts each argument from the local 8-bit encoding
 * and skips argv[0].
 */
#include "StartOptions.h"

#include <QCommandLineParser>

namespace lumetra {

StartOptions StartOptions::parse(const QStringList &arguments)
{
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption install(QStringLiteral("install-desktop-entry"));
    const QCommandLineOption background(QStringLiteral("background"));
    const QCommandLineOption noHost(QStringLiteral("no-host"));
    const QCommandLineOption serviceUrl(QStringLiteral("service-url"), QString(), QStringLiteral("url"));
    QCommandLineParser parser;
    parser.addOptions({version, install, background, noHost, serviceUrl});
    parser.addPositionalArgument(QStringLiteral("link"), QString(), QStringLiteral("[link]"));
    // False for options it does not know or a missing value; what it knows still counts.
    const bool clean = parser.parse(QStringList{QStringLiteral("lumetra")} + arguments);

    StartOptions o;
    // Kept as given, without the program name that was prepended for the parser.
    o.arguments = arguments;
    o.version = parser.isSet(version);
    o.installDesktopEntry = parser.isSet(install);
    o.background = parser.isSet(background);
    o.noHost = parser.isSet(noHost);
    if (parser.isSet(serviceUrl))
        o.serviceUrl = parser.value(serviceUrl);
    const QStringList rest = parser.positionalArguments();
    // A link counts only with no parse error, exactly one positional argument, none of the four
    // flags and no "--". "lumetra:x" passes, "--background lumetra:x" does not, while
    // "--service-url u lumetra:x" still does.
    const bool onlyLink = clean && rest.size() == 1 && !o.version && !o.installDesktopEntry && !o.background
        && !o.noHost && !arguments.contains(QStringLiteral("--"));
    // The scheme test ignores case, so "LUMETRA:x" is kept; a single argument with any other
    // prefix leaves link unset.
    if (onlyLink && rest.first().startsWith(QLatin1String("lumetra:"), Qt::CaseInsensitive))
        o.link = rest.first();
    return o;
}

StartOptions StartOptions::parse(int argc, char **argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program name, which parse(QStringList) supplies itself.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments);
}

} // namespace lumetra
