/*
 * Fills the sidebar's per-channel roster model, either from typed presence entries or from the
 * QVariantList that QML binds, and exposes each entry through roles. group() splits a community's
 * whole presence list by channel id, keeping the service's order within each group.
 */
#include "VoiceRoster.h"

#include "Avatar.h"

namespace lumetra {

QHash<QString, QList<VoicePresenceEntry>> VoiceRoster::group(const QList<VoicePresenceEntry> &entries)
{
    QHash<QString, QList<VoicePresenceEntry>> out;
    for (const VoicePresenceEntry &e : entries)
        out[e.channelId].append(e);
    return out;
}

void VoiceRoster::setEntries(const QList<VoicePresenceEntry> &entries)
{
    // The model is always reset, but countChanged fires only when the size actually differs.
    const int before = count();
    beginResetModel();
    m_entries = entries;
    endResetModel();
    if (before != count())
        emit countChanged();
}

void VoiceRoster::setPeople(const QVariantList &people)
{
    // Binding the same list again returns early, so the model is not reset for nothing.
    if (people == m_people)
        return;
    m_people = people;
    QList<VoicePresenceEntry> entries;
    entries.reserve(people.size());
    for (const QVariant &person : people) {
        const QVariantMap p = person.toMap();
        // A missing key converts to an empty string or false, so such an entry still appears.
        entries.append({p.value(QStringLiteral("channel_id")).toString(), p.value(QStringLiteral("id")).toString(),
                        p.value(QStringLiteral("display_name")).toString(),
                        p.value(QStringLiteral("mega_admin")).toBool()});
    }
    setEntries(entries);
    emit peopleChanged();
}

int VoiceRoster::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant VoiceRoster::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const VoicePresenceEntry &e = m_entries[index.row()];
    switch (role) {
    case IdRole: return e.id;
    case DisplayNameRole: return e.displayName;
    case InitialsRole: return initials(e.displayName);
    case ToneRole: return toneClass(e.id);
    case MegaAdminRole: return e.megaAdmin;
    }
    return {};
}

QHash<int, QByteArray> VoiceRoster::roleNames() const
{
    return {{IdRole, "identity"}, {DisplayNameRole, "displayName"}, {InitialsRole, "initials"},
            {ToneRole, "tone"}, {MegaAdminRole, "megaAdmin"}};
}

} // namespace lumetra
