/*
 * Helpers that build signed test releases by running external tools. runTool drives a process and
 * reports its failure; makeRelease and the minisign wrappers are built on it, and the file helpers
 * read and write the results. A null array marks failure throughout, which is why runTool turns a
 * successful but silent run into an empty, non-null array.
 */
#include "releasekit.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace lumetra::test {

QByteArray runTool(const QString &program, const QStringList &args, QString *failure)
{
    QProcess p;
    p.start(program, args);
    // A run counts as failed on a timeout after 30 seconds, on a crash or on a nonzero exit code.
    // The failure text joins the command line, its standard error and QProcess's error string.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (failure)
            *failure = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    // A tool that printed nothing still succeeded, so it returns an empty but non-null array;
    // callers test isNull to detect failure.
    return out.isNull() ? QByteArray("") : out;
}

QByteArray makeRelease(const QStringList &args, QString *failure)
{
    // trimmed strips surrounding whitespace, such as the newline after the printed key.
    return runTool(QStringLiteral(LUMETRA_SOURCE_DIR "/scripts/make-release"), args, failure).trimmed();
}

QByteArray makeKeyPair(const QString &dir, QString *failure)
{
    QDir().mkpath(dir);
    const QString pub = dir + QStringLiteral("/minisign.pub");
    // -W generates the key without a password, so signing later needs no input.
    if (runTool(QStringLiteral("minisign"),
                {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub, QStringLiteral("-s"),
                 dir + QStringLiteral("/minisign.key")},
                failure)
            .isNull())
        return {};
    return readFile(pub);
}

QByteArray sign(const QString &file, const QString &keyDir, bool legacy, const QString &trustedComment,
                QString *failure)
{
    const QString sig = file + QStringLiteral(".minisig");
    QFile::remove(sig);
    QStringList args{QStringLiteral("-S"), QStringLiteral("-s"), keyDir + QStringLiteral("/minisign.key"),
                     QStringLiteral("-m"), file, QStringLiteral("-x"), sig, QStringLiteral("-t"), trustedComment};
    if (legacy)
        args.insert(1, QStringLiteral("-l"));
    if (runTool(QStringLiteral("minisign"), args, failure).isNull())
        return {};
    return readFile(sig);
}

QString writeInstaller(const QString &dir, const QString &version, const QString &marker, int exitCode)
{
    const QString path = dir + QStringLiteral("/installer-") + version + QStringLiteral(".sh");
    // The script appends "installed" and the version to the marker file, then exits with exitCode,
    // so a test can see which installers ran and make one fail.
    const QByteArray script = "#!/bin/sh\necho \"installed " + version.toUtf8() + "\" >> '" + marker.toUtf8()
        + "'\nexit " + QByteArray::number(exitCode) + "\n";
    return writeFile(path, script) ? path : QString();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a null array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A short write counts as a failure, not only a failed open.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace lumetra::test
