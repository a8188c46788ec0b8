#pragma once
// Who is in one voice channel, as the service's presence list says, for the list under
// that channel's row in the sidebar. No actions; independent of the voice session.

#include "client/records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumetra {

class VoiceRoster : public QAbstractListModel
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VoiceRosterModel)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The channel row's presence entries as the sidebar hands them to its roster
    // ({id, display_name, mega_admin} each).
    Q_PROPERTY(QVariantList people READ people WRITE setPeople NOTIFY peopleChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, DisplayNameRole, InitialsRole, ToneRole, MegaAdminRole };

    using QAbstractListModel::QAbstractListModel;

    // The presence list of a community grouped by channel id, each group in the
    // service's order.
    static QHash<QString, QList<VoicePresenceEntry>> group(const QList<VoicePresenceEntry> &entries);

    // This channel's entries, in the service's order.
    void setEntries(const QList<VoicePresenceEntry> &entries);
    QVariantList people() const { return m_people; }
    void setPeople(const QVariantList &people);
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void peopleChanged();

private:
    QList<VoicePresenceEntry> m_entries;
    QVariantList m_people;
};

} // namespace lumetra
