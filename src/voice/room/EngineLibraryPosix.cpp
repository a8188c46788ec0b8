/*
 * POSIX side of engine_library: the engine's file name, loading through dlopen and export lookup
 * through dlsym.
 */
#include "EngineLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace lumetra::engine_library {

QString fileName()
{
    return QStringLiteral("liblivekit_ffi.so");
}

void *open(const QString &path, QString *error)
{
    // RTLD_NOW makes unresolved symbols fail here, reported through dlerror(), rather than on a
    // later call.
    void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error)
        *error = QString::fromLocal8Bit(dlerror());
    return library;
}

void *symbol(void *library, const char *name)
{
    return dlsym(library, name);
}

} // namespace lumetra::engine_library
