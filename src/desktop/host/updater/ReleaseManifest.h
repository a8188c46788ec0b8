#pragma once
// The release manifest of the update endpoint, which target of it fits this
// system, and whether its version is newer than the running one.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumetra {

// Which packages this program can install: the target name is the operating
// system and processor ("linux-x86_64", "windows-x86_64"); a name followed by "-"
// and the installer kind ("windows-x86_64-nsis") is preferred when present.
struct UpdateTarget
{
    QString os;            // "linux" or "windows"
    QString arch;          // "x86_64", "aarch64", "i686"
    QString installerKind; // "sh" on Linux; "nsis" or "msi" on Windows

    // The names to look for, best first.
    QStringList names() const;
    // This build on this machine.
    static UpdateTarget current();
};

// A semantic version (major.minor.patch, optional pre-release after "-", build
// data after "+" that takes no part in ordering).
class SemanticVersion
{
public:
    static std::optional<SemanticVersion> parse(const QString &text);
    // <0, 0, >0 by semantic-version precedence.
    int compare(const SemanticVersion &other) const;
    bool operator<(const SemanticVersion &o) const { return compare(o) < 0; }
    bool operator>(const SemanticVersion &o) const { return compare(o) > 0; }
    bool operator==(const SemanticVersion &o) const { return compare(o) == 0; }

private:
    quint64 m_major = 0, m_minor = 0, m_patch = 0;
    QStringList m_pre;
};

// What a manifest offers this system.
struct OfferedRelease
{
    QString version;
    QString notes;
    QString date;
    QString target; // the platforms key that matched; empty for top-level url/signature
    QString url;
    QByteArray signature; // the text of the package's signature file
    QJsonObject manifest; // the whole manifest
};

struct ManifestAnswer
{
    // Set when the manifest offers a newer release for this system.
    std::optional<OfferedRelease> release;
    // Set when the manifest cannot be used; the text is shown to the user.
    QString error;
};

// Reads a manifest and decides: a newer release for `target`, nothing newer, or
// an error (broken JSON, no version, no matching target, missing url/signature).
ManifestAnswer readManifest(const QByteArray &json, const UpdateTarget &target, const QString &runningVersion);

} // namespace lumetra
