// A small program built on the desktop host, driven by the tests through its standard
// input and answering on its standard output, one line each.
//   state                      -> "state visible=<0|1> minimized=<0|1>"
//   close                      -> closes the main window as its close button would
//   close-to-tray <0|1>        -> "ok"
//   tray <item id>             -> chooses the tray menu item
//   voice <c> <m> <d>          -> "voice ok" or "voice error <text>"
//   links                      -> "links <JSON list or null>"
// Unprompted: "ready", "new-link <JSON list>", "voice-toggle <id>",
// "activation <JSON [token, startup id]>" for each later start.
#include "HostProcess.h"
#include "Tray.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

using namespace lumetra;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString json(const QStringList &list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char **argv)
{
    HostStart start = HostStart::begin(StartOptions::parse(argc, argv));
    if (start.finished())
        return start.exitCode();

    QApplication app(argc, argv);
    HostProcess host(std::move(start));
    QWindow window;
    window.setTitle(QStringLiteral("Lumetra"));
    window.resize(960, 680);

    QObject::connect(host.links(), &LinkService::newLinks, [](const QStringList &links) {
        say(QStringLiteral("new-link ") + json(links));
    });
    QObject::connect(&host, &HostProcess::secondInstance,
                     [](const QStringList &, const QString &, const StartActivation &activation) {
                         say(QStringLiteral("activation ") + json({activation.xdgActivationToken, activation.startupId}));
                     });
    QObject::connect(&host, &HostProcess::voiceToggle, [](const QString &id) {
        say(QStringLiteral("voice-toggle ") + id);
    });

    QString error;
    if (!host.setUp(&window, &error)) {
        reportStartFailure(error);
        return 1;
    }

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QStringList cmd = QString::fromUtf8(pending.left(nl)).split(QLatin1Char(' '));
            pending.remove(0, nl + 1);
            const QString &verb = cmd.first();
            if (verb == QLatin1String("state")) {
                say(QStringLiteral("state visible=%1 minimized=%2")
                        .arg(int(window.isVisible()))
                        .arg(int(bool(window.windowStates() & Qt::WindowMinimized))));
            } else if (verb == QLatin1String("close")) {
                window.close();
            } else if (verb == QLatin1String("close-to-tray") && cmd.size() == 2) {
                host.setCloseToTray(cmd[1] == QLatin1String("1"));
                say(QStringLiteral("ok"));
            } else if (verb == QLatin1String("tray") && cmd.size() == 2) {
                host.tray()->choose(cmd[1]);
            } else if (verb == QLatin1String("voice") && cmd.size() == 4) {
                QString why;
                const bool ok = host.setTrayVoiceState(cmd[1] == QLatin1String("1"),
                                                       cmd[2] == QLatin1String("1"),
                                                       cmd[3] == QLatin1String("1"), &why);
                say(ok ? QStringLiteral("voice ok") : QStringLiteral("voice error ") + why);
            } else if (verb == QLatin1String("links")) {
                const auto links = host.links()->currentLinks();
                say(QStringLiteral("links ") + (links ? json(*links) : QStringLiteral("null")));
            }
        }
    });

    say(QStringLiteral("ready"));
    return app.exec();
}
