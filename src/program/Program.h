#pragma once
// The running program, assembled once the application object exists: its name and
// language, the services of every subsystem, then the main window on them.
//
//     QApplication app(argc, argv);
//     lumetra::Program program(serviceUrl, start, secrets);
//     if (!program.start())
//         return 1;
//     return app.exec();

#include "ProgramServices.h"

#include <QString>
#include <QTranslator>

#include <memory>

namespace lumetra {

class HostStart;
class ProgramWindow;
class SecretStore;

// The application's name, version and desktop entry, and its language: Russian
// throughout (dates, and Qt's own network messages where its catalogue has them).
// Made first: the data folder the preferences live in follows the name.
class ApplicationSetup
{
public:
    ApplicationSetup();
    ApplicationSetup(const ApplicationSetup &) = delete;
    ApplicationSetup &operator=(const ApplicationSetup &) = delete;

private:
    QTranslator m_qtMessages;
};

class Program
{
public:
    // Builds the services. `start` goes to the desktop host unless the program runs
    // with --no-host (it then stays with the caller); `secrets` outlives the program.
    Program(const QString &serviceUrl, HostStart &start, SecretStore &secrets);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Builds the main window, shows it (through the host when there is one) and
    // listens for invite links. False when the program cannot start; the reason is
    // then already on stderr.
    bool start();

private:
    // Members are made in this order and destroyed in reverse: the window before
    // the services it shows, the services before the application's language.
    ApplicationSetup m_setup;
    ProgramServices m_services;
    std::unique_ptr<ProgramWindow> m_window;
};

} // namespace lumetra
