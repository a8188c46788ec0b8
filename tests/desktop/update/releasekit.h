#pragma once
// Signed test releases made the way a release is made: with scripts/make-release
// and Debian's minisign, keys generated into the test's own temporary folder.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumetra::test {

// Runs a program; returns its standard output, or a null array when it failed.
QByteArray runTool(const QString &program, const QStringList &args, QString *failure = nullptr);

// Runs scripts/make-release with `args`; returns the public key it prints (the
// form of the build setting), or an empty array on failure.
QByteArray makeRelease(const QStringList &args, QString *failure = nullptr);

// A new key pair in `dir` (minisign.pub, minisign.key); returns the public key
// file's text.
QByteArray makeKeyPair(const QString &dir, QString *failure = nullptr);

// Signs `file` with the key pair in `keyDir`; returns the signature file's text.
QByteArray sign(const QString &file, const QString &keyDir, bool legacy, const QString &trustedComment,
                QString *failure = nullptr);

// Writes a shell installer that records `version` in `marker` (and exits with
// `exitCode`); returns its path.
QString writeInstaller(const QString &dir, const QString &version, const QString &marker, int exitCode = 0);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

} // namespace lumetra::test
