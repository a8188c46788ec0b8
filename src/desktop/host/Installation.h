#pragma once
// Where the program lies when its package installed it for the user:
//   <prefix>/lib/lumetra/<version>/lumetra   this executable
//   <prefix>/lib/lumetra/current             the link naming the version in use
//   <prefix>/bin/lumetra                     the launcher, which starts `current`
// Entries that outlive an update (the desktop entry, the link handler, start at
// login) name the launcher, never a versioned folder.

#include <QString>

namespace lumetra {

struct Installation
{
    // Empty when the executable does not lie in an installation (a build folder).
    QString launcher;

    static Installation detect(const QString &executable);
    // For this process (after the application object exists).
    static Installation ofThisProgram();

    bool installed() const { return !launcher.isEmpty(); }
    // What an entry should run: the launcher when installed, else the executable.
    QString command(const QString &executable) const { return installed() ? launcher : executable; }
};

} // namespace lumetra
