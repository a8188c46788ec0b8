/*
 * Checks whether an executable lies inside a per-user package layout and, when it does, finds the
 * launcher beside it; ofThisProgram runs the same check on the running process.
 */
#include "Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumetra {

Installation Installation::detect(const QString &executable)
{
    Installation found;
    // A missing file gives an empty canonical path, so exists() fails and the result stays empty.
    // A path reached through the `current` link resolves to its real versioned folder.
    const QFileInfo exe(QFileInfo(executable).canonicalFilePath());
    if (!exe.exists())
        return found;
    QDir lib = exe.dir(); // <version>
    if (!lib.cdUp() || lib.dirName() != QLatin1String("lumetra"))
        return found;
    const QFileInfo current(lib.filePath(QStringLiteral("current")));
    QDir prefix = lib;
    // Every failed step returns with an empty launcher, so installed() is false for a build
    // folder.
    if (!current.isSymLink() || !prefix.cdUp() || prefix.dirName() != QLatin1String("lib") || !prefix.cdUp())
        return found;
    const QFileInfo launcher(prefix.filePath(QStringLiteral("bin/lumetra")));
    if (launcher.isFile() && launcher.isExecutable())
        found.launcher = launcher.absoluteFilePath();
    return found;
}

Installation Installation::ofThisProgram()
{
    return detect(QCoreApplication::applicationFilePath());
}

} // namespace lumetra
