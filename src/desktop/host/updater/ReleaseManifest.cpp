/*
 * Decides from a release manifest whether a newer package exists for this machine.
 * UpdateTarget::current describes this build and names gives the keys to look for, best first;
 * SemanticVersion parses and orders versions. readManifest ties them together: it parses the JSON,
 * requires a valid version, compares it with the running one, then picks the package entry from
 * platforms or from the top level and requires a url and a signature.
 */
#include "ReleaseManifest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSysInfo>

namespace lumetra {

QStringList UpdateTarget::names() const
{
    const QString base = os + QLatin1Char('-') + arch;
    if (installerKind.isEmpty())
        return {base};
    // Example: linux, x86_64 and sh give linux-x86_64-sh, then linux-x86_64.
    return {base + QLatin1Char('-') + installerKind, base};
}

UpdateTarget UpdateTarget::current()
{
    UpdateTarget t;
#if defined(Q_OS_WIN)
    t.os = QStringLiteral("windows");
    t.installerKind = QStringLiteral("nsis");
#else
    t.os = QStringLiteral("linux");
    t.installerKind = QStringLiteral("sh");
#endif
    // Reports the architecture this program was built for, not the machine's, so a 32-bit build on
    // a 64-bit system asks for i686; arm64 and i386 are renamed, anything else passes through.
    const QString cpu = QSysInfo::buildCpuArchitecture();
    if (cpu == QLatin1String("arm64"))
        t.arch = QStringLiteral("aarch64");
    else if (cpu == QLatin1String("i386"))
        t.arch = QStringLiteral("i686");
    else
        t.arch = cpu; // "x86_64"
    return t;
}

std::optional<SemanticVersion> SemanticVersion::parse(const QString &text)
{
    // Semantic-version grammar with an optional leading v: no leading zeros in numeric parts or
    // numeric pre-release identifiers; build data after + is matched but not captured.
    static const QRegularExpression re(QStringLiteral(
        "^v?(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)"
        "(?:-((?:0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*)(?:\\.(?:0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*))*))?"
        "(?:\\+[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*)?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    SemanticVersion v;
    bool ok1 = false, ok2 = false, ok3 = false;
    // The pattern allows digit runs of any length, so a part beyond 64 bits matches here but fails
    // the conversion.
    v.m_major = m.captured(1).toULongLong(&ok1);
    v.m_minor = m.captured(2).toULongLong(&ok2);
    v.m_patch = m.captured(3).toULongLong(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt; // beyond 64 bits
    // Example: 1.2.3-rc.10 stores the identifiers rc and 10.
    if (m.hasCaptured(4) && !m.captured(4).isEmpty())
        v.m_pre = m.captured(4).split(QLatin1Char('.'));
    return v;
}

int SemanticVersion::compare(const SemanticVersion &o) const
{
    // Major, minor and patch are compared numerically in that order; the first difference decides.
    for (auto [a, b] : {std::pair{m_major, o.m_major}, {m_minor, o.m_minor}, {m_patch, o.m_patch}})
        if (a != b)
            return a < b ? -1 : 1;
    // A version without pre-release ranks above one with it.
    if (m_pre.isEmpty() || o.m_pre.isEmpty())
        return m_pre.isEmpty() == o.m_pre.isEmpty() ? 0 : (m_pre.isEmpty() ? 1 : -1);
    for (qsizetype i = 0; i < qMin(m_pre.size(), o.m_pre.size()); ++i) {
        bool na = false, nb = false;
        // An identifier that parses wholly as a number compares numerically, so rc.10 ranks above
        // rc.9; two non-numeric ones compare as strings, so alpha ranks below beta.
        const quint64 a = m_pre[i].toULongLong(&na);
        const quint64 b = o.m_pre[i].toULongLong(&nb);
        if (na && nb) {
            if (a != b)
                return a < b ? -1 : 1;
        } else if (na != nb) {
            return na ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        } else if (const int c = m_pre[i].compare(o.m_pre[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // When every shared identifier is equal, the longer list ranks higher: 1.0.0-alpha is below
    // 1.0.0-alpha.1.
    if (m_pre.size() == o.m_pre.size())
        return 0;
    return m_pre.size() < o.m_pre.size() ? -1 : 1;
}

ManifestAnswer readManifest(const QByteArray &json, const UpdateTarget &target, const QString &runningVersion)
{
    const auto fail = [](QString text) { return ManifestAnswer{std::nullopt, std::move(text)}; };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Anything other than a JSON object, an array included, is an error.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("Сведения об обновлении повреждены: это не объект JSON."));
    const QJsonObject manifest = doc.object();

    const QJsonValue versionValue = manifest.value(QLatin1String("version"));
    const auto offered = SemanticVersion::parse(versionValue.toString());
    // The version must be a JSON string that parses; the message shows ? when it is not a string.
    if (!versionValue.isString() || !offered)
        return fail(QStringLiteral("Сведения об обновлении повреждены: версия «%1» не распознана.")
                        .arg(versionValue.isString() ? versionValue.toString() : QStringLiteral("?")));
    const auto running = SemanticVersion::parse(runningVersion);
    // If the running version does not parse, any valid offered version counts as newer. An equal
    // or older offer gives an empty answer: no release and no error.
    if (running && !(*offered > *running))
        return {};

    OfferedRelease release;
    release.version = versionValue.toString();
    release.notes = manifest.value(QLatin1String("notes")).toString();
    release.date = manifest.value(QLatin1String("pub_date")).toString();
    release.manifest = manifest;

    QJsonObject entry;
    if (manifest.contains(QLatin1String("platforms"))) {
        // A platforms value that is not an object reads as empty, so no name matches and the
        // no-build error follows.
        const QJsonObject platforms = manifest.value(QLatin1String("platforms")).toObject();
        const QStringList names = target.names();
        // The first name that maps to an object wins; the error names the last name, the plain
        // os-arch form.
        for (const QString &name : names) {
            if (platforms.value(name).isObject()) {
                entry = platforms.value(name).toObject();
                release.target = name;
                break;
            }
        }
        if (release.target.isEmpty())
            return fail(QStringLiteral("В сведениях об обновлении нет сборки для этой системы (%1).")
                            .arg(names.constLast()));
    } else {
        // Without platforms the manifest itself carries url and signature, and target stays empty.
        entry = manifest;
    }
    const QJsonValue url = entry.value(QLatin1String("url"));
    const QJsonValue signature = entry.value(QLatin1String("signature"));
    // Both must be non-empty strings; the url may be relative and is resolved by the caller.
    if (!url.isString() || url.toString().isEmpty())
        return fail(QStringLiteral("В сведениях об обновлении нет адреса пакета."));
    if (!signature.isString() || signature.toString().isEmpty())
        return fail(QStringLiteral("В сведениях об обновлении нет подписи пакета."));
    release.url = url.toString();
    // Kept as the UTF-8 text of the signature file, the form minisign::verify reads.
    release.signature = signature.toString().toUtf8();
    return {release, {}};
}

} // namespace lumetra
