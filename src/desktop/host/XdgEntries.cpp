/*
 * Writes and reads freedesktop desktop entries for the current user: an autostart entry under the
 * config folder, and a link-scheme handler entry plus its mimeapps.list association under the data
 * folder. Exec values are built in two layers: quoteExecArgument applies the Exec-key quoting to
 * each word, then escapeValue applies the general string-value escaping to the joined line. Every
 * file goes through writeAtomically, which creates the folder first and replaces the target only
 * when the whole content was written and committed, so a failed write leaves the old file as it
 * was. readDesktopEntryGroup is the reading side, used by isEnabled.
 */
#include "XdgEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumetra {
namespace {

// Quotes one Exec word when it is empty or holds any reserved character, after doubling every
// percent sign, because a lone % starts a field code. Example: the word a b%c becomes "a b%%c"
// including the quotes, while /usr/bin/app is returned unchanged.
QString quoteExecArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must be quoted, otherwise it would vanish when the launcher splits the
    // line into words.
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg) {
        if (reserved.contains(c))
            needsQuotes = true;
    }
    QString out = arg;
    // Doubling happens before quoting, so the quoting loop never sees a lone %, and a word needing
    // no quotes still gets its % doubled.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!needsQuotes)
        return out;
    QString quoted;
    for (QChar c : std::as_const(out)) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Escapes a value for a desktop-entry string key.
QString escapeValue(const QString &value)
{
    QString out;
    // Only the backslash and the three control characters are escaped; every other character,
    // non-ASCII included, is copied as it is. Example: a\b becomes a\\b.
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out.append(QStringLiteral("\\\\"));
        else if (c == QLatin1Char('\n'))
            out.append(QStringLiteral("\\n"));
        else if (c == QLatin1Char('\t'))
            out.append(QStringLiteral("\\t"));
        else if (c == QLatin1Char('\r'))
            out.append(QStringLiteral("\\r"));
        else
            out.append(c);
    }
    return out;
}

bool writeAtomically(const QString &path, const QByteArray &content, QString *error)
{
    // QSaveFile does not create missing parent folders, so the folder is made first; mkpath also
    // succeeds when it already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    // QSaveFile writes to a separate file and replaces the target only on commit, so a short write
    // or a failed commit leaves the existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QString userConfigHome()
{
    // The user's general config folder, on Linux usually $XDG_CONFIG_HOME or ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString userDataHome()
{
    // The user's general data folder, on Linux usually $XDG_DATA_HOME or ~/.local/share.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

QString desktopExecLine(const QString &program, const QStringList &arguments)
{
    // A two-character argument that starts with % (such as %u) is left as a field code for the
    // launcher to replace; every other word goes through quoteExecArgument.
    QStringList parts {quoteExecArgument(program)};
    for (const QString &a : arguments)
        parts.append(a.startsWith(QLatin1Char('%')) && a.size() == 2 ? a : quoteExecArgument(a));
    // Second escaping layer: each backslash added while quoting ends up doubled in the file.
    // Example: the argument a"b becomes "a\"b", which is written as "a\\"b".
    return escapeValue(parts.join(QLatin1Char(' ')));
}

QHash<QString, QString> readDesktopEntryGroup(const QByteArray &text)
{
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        // Only \n splits lines; trimmed() also removes a trailing \r, so files with CRLF line ends
        // read the same.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header switches the state, so keys are collected only between a [Desktop
            // Entry] header and the next header.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without = or with = as its first character (empty key) is skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first occurrence of a key wins; later duplicates are ignored. Localized keys such as
        // Name[de] stay separate keys, since the bracket is part of the key text.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

XdgAutostart::XdgAutostart(QString applicationId, QString productName, QString executable)
    : m_applicationId(std::move(applicationId))
    , m_productName(std::move(productName))
    , m_executable(std::move(executable))
{
}

QString XdgAutostart::entryPath() const
{
    // Depends only on the config folder and the application id, so isEnabled, enable and disable
    // all act on the same file.
    return userConfigHome() + QStringLiteral("/autostart/") + m_applicationId
        + QStringLiteral(".desktop");
}

bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    // A missing or unreadable entry counts as disabled.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QHash<QString, QString> keys = readDesktopEntryGroup(file.readAll());
    // An absent key gives an empty string, which matches neither value, so an entry without these
    // keys counts as enabled.
    if (keys.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return false;
    if (keys.value(QStringLiteral("X-GNOME-Autostart-enabled"))
            .compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return true;
}

bool XdgAutostart::enable(QString *error) const
{
    // The whole file is rewritten, so a Hidden=true or X-GNOME-Autostart-enabled=false left by a
    // settings tool is dropped and the entry is on again.
    const QString content = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=%1\n"
        "Exec=%2\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeValue(m_productName),
             desktopExecLine(m_executable, {QStringLiteral("--background")}));
    return writeAtomically(entryPath(), content.toUtf8(), error);
}

bool XdgAutostart::disable(QString *error) const
{
    QFile file(entryPath());
    // Succeeds when the file is already gone or its removal works.
    if (!file.exists() || file.remove())
        return true;
    *error = QStringLiteral("cannot remove %1: %2").arg(entryPath(), file.errorString());
    return false;
}

bool installSchemeHandlerEntry(const QString &applicationId, const QString &productName,
                               const QString &executable, QString *error, const QString &icon)
{
    const QString appsDir = userDataHome() + QStringLiteral("/applications");
    const QString entryName = applicationId + QStringLiteral(".desktop");
    // The optional Icon line fills %3, so an empty icon leaves no line at all; %u in Exec makes
    // the launcher pass the opened link as one argument.
    const QString content = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=%1\n"
        "Exec=%2\n"
        "Terminal=false\n"
        "Categories=Network;Chat;\n"
        "MimeType=x-scheme-handler/lumetra;\n"
        "StartupNotify=false\n%3")
        .arg(escapeValue(productName), desktopExecLine(executable, {QStringLiteral("%u")}),
             icon.isEmpty() ? QString() : QStringLiteral("Icon=%1\n").arg(escapeValue(icon)));
    // When the entry cannot be written, mimeapps.list is not touched.
    if (!writeAtomically(appsDir + QLatin1Char('/') + entryName, content.toUtf8(), error))
        return false;

    // Make it the default handler: [Default Applications] in the data folder's
    // mimeapps.list, keeping every other line of that file as it was.
    const QString listPath = appsDir + QStringLiteral("/mimeapps.list");
    const QString assoc = QStringLiteral("x-scheme-handler/lumetra=") + entryName;
    QStringList lines;
    {
        QFile list(listPath);
        // A missing list starts empty, but an existing one that cannot be read stops here, before
        // it could be overwritten with nothing but the association.
        if (list.exists() && !list.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(listPath, list.errorString());
            return false;
        }
        if (list.isOpen())
            lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
    }
    // Trailing empty lines are dropped so that joining plus one final newline does not add a blank
    // line on every run.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype group = -1;
    // If the file has several [Default Applications] headers, the last one is used.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == QLatin1String("[Default Applications]"))
            group = i;
    }
    if (group < 0) {
        lines.append(QStringLiteral("[Default Applications]"));
        lines.append(assoc);
    } else {
        qsizetype i = group + 1;
        bool replaced = false;
        // Scans that group up to the next header; every existing association for the scheme is
        // replaced with this one.
        for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1Char('[')); ++i) {
            if (lines[i].trimmed().startsWith(QLatin1String("x-scheme-handler/lumetra="))) {
                lines[i] = assoc;
                replaced = true;
            }
        }
        // A new association goes right after the header, so it lands inside the group even when
        // other groups follow it.
        if (!replaced)
            lines.insert(group + 1, assoc);
    }
    // Written atomically like the entry, ending with exactly one newline.
    return writeAtomically(listPath, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(), error);
}

} // namespace lumetra
