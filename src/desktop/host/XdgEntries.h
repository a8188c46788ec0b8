#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace lumetra {

// Quotes a program and its arguments for the Exec key of a desktop entry: arguments
// with reserved characters are put in double quotes with ", `, $ and \ escaped, and
// the whole is escaped once more as a desktop-entry string value.
QString desktopExecLine(const QString &program, const QStringList &arguments);

// Start at login through an XDG autostart entry for the current user
// ($XDG_CONFIG_HOME/autostart/<application id>.desktop).
class XdgAutostart
{
public:
    XdgAutostart(QString applicationId, QString productName, QString executable);

    QString entryPath() const;
    // True when the entry exists and is not switched off (Hidden=true or
    // X-GNOME-Autostart-enabled=false, as desktop settings tools do it).
    bool isEnabled() const;
    // Creates or renews the entry: runs this executable with --background.
    bool enable(QString *error) const;
    // Removes the entry; a missing entry is not an error.
    bool disable(QString *error) const;

private:
    QString m_applicationId;
    QString m_productName;
    QString m_executable;
};

// The desktop entry that makes this program the user's handler of lumetra: links
// ($XDG_DATA_HOME/applications/<application id>.desktop with
// MimeType=x-scheme-handler/lumetra). Writes only under the user's data folder:
// the entry, and the association in that folder's mimeapps.list. Running it again
// renews both and changes nothing else. `icon` names the entry's icon (none if empty).
bool installSchemeHandlerEntry(const QString &applicationId, const QString &productName,
                               const QString &executable, QString *error, const QString &icon = {});

// Reads the keys of the [Desktop Entry] group of a desktop file's text.
QHash<QString, QString> readDesktopEntryGroup(const QByteArray &text);

} // namespace lumetra
