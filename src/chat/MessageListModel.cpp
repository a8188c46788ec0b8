/*
 * Presents message rows, newest first, to QML as a flat list model; each row pairs a message with
 * the DisplayEntry that buildRows computed for it. apply() brings the held rows to a new list with
 * the narrowest row signals it can. applySimple handles a single insertion or removal between a
 * kept prefix and suffix. Otherwise rows are removed, inserted and moved one by one, so existing
 * delegates keep their state. Rows whose content and display are unchanged emit nothing. The
 * highlighted row, the open picker, the moderation flag and the TimeForms are held beside the
 * rows, so changing any of them refreshes only the affected roles.
 */
#include "MessageListModel.h"

#include <QSet>
#include <QVariantMap>

namespace lumetra::chat {

namespace {
bool sameReactions(const QList<Reaction> &a, const QList<Reaction> &b)
{
    // Order matters: the same reactions in a different order count as a change.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].emoji != b[i].emoji || a[i].count != b[i].count || a[i].mine != b[i].mine)
            return false;
    }
    return true;
}

bool sameMessage(const Message &a, const Message &b)
{
    // Every field that a role reads is compared here, so an unchanged reload emits no dataChanged.
    return a.id == b.id && a.authorId == b.authorId && a.authorName == b.authorName
        && a.megaAdmin == b.megaAdmin && a.body == b.body && a.createdAt == b.createdAt
        && a.editedAt == b.editedAt && a.replyTo == b.replyTo && a.replyBody == b.replyBody
        && sameReactions(a.reactions, b.reactions);
}
} // namespace

bool sameRow(const MessageRow &a, const MessageRow &b)
{
    return a.display == b.display && sameMessage(a.message, b.message);
}

QList<MessageRow> buildRows(const QList<Message> &newestFirst, const DisplayInput &input)
{
    // Entries come back in the messages' order, so index i pairs the two.
    const QList<DisplayEntry> entries = computeDisplay(newestFirst, input);
    QList<MessageRow> rows;
    rows.reserve(newestFirst.size());
    for (qsizetype i = 0; i < newestFirst.size(); ++i)
        rows.append(MessageRow{newestFirst.at(i), entries.at(i)});
    return rows;
}

MessageListModel::MessageListModel(QString userId, bool mayModerate, QObject *parent)
    : QAbstractListModel(parent), m_userId(std::move(userId)), m_mayModerate(mayModerate)
{
}

void MessageListModel::setMayModerate(bool mayModerate)
{
    if (m_mayModerate == mayModerate)
        return;
    m_mayModerate = mayModerate;
    // Only the delete right depends on this flag, so one range change on that single role
    // refreshes all rows.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CanDeleteRole});
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const MessageRow &row = m_rows.at(index.row());
    const Message &m = row.message;
    const bool own = m.authorId == m_userId;
    switch (role) {
    case IdRole: return m.id.text();
    case AuthorIdRole: return m.authorId;
    case AuthorNameRole: return m.authorName;
    case MegaAdminRole: return m.megaAdmin;
    case BodyRole: return m.body;
    case EditedRole: return m.editedAt.has_value();
    case EditedTooltipRole:
        // The edited tooltip and the time roles are formatted on each read from the current
        // TimeForms.
        return m.editedAt ? QStringLiteral("Изменено ") + m_forms.fullForm(*m.editedAt) : QString();
    case HasReplyRole: return m.replyTo.has_value();
    case ReplyTextRole:
        if (!m.replyTo)
            return QString();
        return m.replyBody ? *m.replyBody : QStringLiteral("Сообщение удалено");
    // A reply whose quoted body is absent shows as deleted.
    case ReplyDeletedRole: return m.replyTo.has_value() && !m.replyBody.has_value();
    case ReactionsRole: {
        QVariantList list;
        for (const Reaction &r : m.reactions)
            list.append(QVariantMap{{QStringLiteral("emoji"), r.emoji},
                                    {QStringLiteral("count"), r.count},
                                    {QStringLiteral("mine"), r.mine}});
        return list;
    }
    case MyEmojisRole: {
        QStringList mine;
        for (const Reaction &r : m.reactions) {
            if (r.mine)
                mine.append(r.emoji);
        }
        return mine;
    }
    case NewDayRole: return row.display.newDay;
    // A label is only produced for rows that open a new day.
    case DayLabelRole: return row.display.newDay ? m_forms.dayLabel(row.display.day) : QString();
    case NewMessagesRole: return row.display.newMessages;
    case GroupedRole: return row.display.grouped;
    case MetaTimeRole: return m_forms.metaForm(m.createdAt);
    case ShortTimeRole: return m_forms.shortTime(m.createdAt);
    case FullTimeRole: return m_forms.fullForm(m.createdAt);
    case OwnRole: return own;
    // Editing belongs to the author alone; deleting also belongs to a moderator.
    case CanEditRole: return own;
    case CanDeleteRole: return own || m_mayModerate;
    // Highlight and picker are matched by id, so they follow a row through moves.
    case HighlightedRole: return m_highlighted.has_value() && *m_highlighted == m.id;
    case PickerOpenRole: return m_pickerOpen.has_value() && *m_pickerOpen == m.id;
    default: return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"}, {AuthorIdRole, "authorId"}, {AuthorNameRole, "authorName"},
        {MegaAdminRole, "megaAdmin"}, {BodyRole, "body"}, {EditedRole, "edited"},
        {EditedTooltipRole, "editedTooltip"}, {HasReplyRole, "hasReply"},
        {ReplyTextRole, "replyText"}, {ReplyDeletedRole, "replyDeleted"},
        {ReactionsRole, "reactions"}, {MyEmojisRole, "myEmojis"}, {NewDayRole, "newDay"},
        {DayLabelRole, "dayLabel"}, {NewMessagesRole, "newMessages"}, {GroupedRole, "grouped"},
        {MetaTimeRole, "metaTime"}, {ShortTimeRole, "shortTime"}, {FullTimeRole, "fullTime"},
        {OwnRole, "own"}, {CanEditRole, "canEdit"}, {CanDeleteRole, "canDelete"},
        {HighlightedRole, "highlighted"}, {PickerOpenRole, "pickerOpen"},
    };
}

QList<MessageId> MessageListModel::ids() const
{
    QList<MessageId> out;
    out.reserve(m_rows.size());
    for (const MessageRow &row : m_rows)
        out.append(row.message.id);
    return out;
}

int MessageListModel::rowOf(const MessageId &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Linear scan; returns -1 when the id is not shown.
        if (m_rows.at(i).message.id == id)
            return int(i);
    }
    return -1;
}

const Message *MessageListModel::find(const MessageId &id) const
{
    const int row = rowOf(id);
    // The pointer points into the held rows, so it must not be kept across a change of the list.
    return row < 0 ? nullptr : &m_rows.at(row).message;
}

void MessageListModel::apply(QList<MessageRow> rows, const TimeForms &forms)
{
    // Compared before the assignment, since m_forms is replaced on the next line.
    const bool formsChanged = forms.today() != m_forms.today() || forms.zone() != m_forms.zone();
    m_forms = forms;
    apply(std::move(rows));
    // sameRow ignores the forms, so when today or the zone moves, every time string is refreshed
    // explicitly.
    if (formsChanged && !m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1),
                         {EditedTooltipRole, DayLabelRole, MetaTimeRole, ShortTimeRole, FullTimeRole});
}

void MessageListModel::updateRow(qsizetype i, const MessageRow &row)
{
    // Equal rows are left alone so their delegates do not redraw.
    if (sameRow(m_rows.at(i), row))
        return;
    m_rows[i] = row;
    const QModelIndex at = index(int(i));
    emit dataChanged(at, at);
}

bool MessageListModel::applySimple(const QList<MessageRow> &rows)
{
    // The common reloads: newer rows on top, an older page at the end, rows gone from one
    // place. Whatever is kept lines up at the start (prefix) and at the end (suffix).
    const qsizetype oldN = m_rows.size();
    const qsizetype newN = rows.size();
    qsizetype prefix = 0;
    while (prefix < oldN && prefix < newN && m_rows.at(prefix).message.id == rows.at(prefix).message.id)
        ++prefix;
    qsizetype suffix = 0;
    // The suffix is bounded by what the prefix left on both sides, so a kept row is never counted
    // twice.
    while (suffix < oldN - prefix && suffix < newN - prefix
           && m_rows.at(oldN - 1 - suffix).message.id == rows.at(newN - 1 - suffix).message.id)
        ++suffix;
    // Kept rows must cover the whole old list or the whole new list, which leaves one gap to
    // insert or remove. Old [5,4,3] and new [7,6,5,4,3] give prefix 0 and suffix 3, equal to the
    // old size, so two rows go in at 0. Old [5,4,3] and new [5,3,9] give prefix 1 and suffix 0,
    // matching neither size, so the general path runs.
    if (prefix + suffix != oldN && prefix + suffix != newN)
        return false;
    for (qsizetype i = 0; i < prefix; ++i)
        updateRow(i, rows.at(i));
    if (newN > oldN) {
        beginInsertRows({}, int(prefix), int(prefix + newN - oldN - 1));
        // Placeholders are inserted and then filled before endInsertRows, so views only read the
        // real rows.
        m_rows.insert(prefix, newN - oldN, MessageRow{});
        for (qsizetype i = prefix; i < prefix + newN - oldN; ++i)
            m_rows[i] = rows.at(i);
        endInsertRows();
    } else if (oldN > newN) {
        beginRemoveRows({}, int(prefix), int(prefix + oldN - newN - 1));
        m_rows.remove(prefix, oldN - newN);
        endRemoveRows();
    }
    // The suffix is updated at its new indices, after the insert or removal has shifted it.
    for (qsizetype i = newN - suffix; i < newN; ++i)
        updateRow(i, rows.at(i));
    return true;
}

void MessageListModel::apply(QList<MessageRow> rows)
{
    // The count before the change, so countChanged fires only when the length differs.
    const int before = count();
    if (applySimple(rows)) {
        if (count() != before)
            emit countChanged();
        return;
    }
    QSet<MessageId> wanted;
    wanted.reserve(rows.size());
    for (const MessageRow &row : rows)
        wanted.insert(row.message.id);

    // 1. Remove the rows that are gone, in contiguous runs from the end.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        // Walking backwards keeps the indices below the current run valid after each removal.
        if (wanted.contains(m_rows.at(i).message.id)) {
            --i;
            continue;
        }
        qsizetype first = i;
        // Extends the run upwards so one signal covers every adjacent row that is gone.
        while (first > 0 && !wanted.contains(m_rows.at(first - 1).message.id))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // 2. Walk the new list: keep, update, move or insert each row at its place. Runs of
    //    new rows are inserted together.
    QSet<MessageId> present;
    // Ids still held after the removals: a new id outside this set is inserted, and one inside it
    // is moved.
    present.reserve(m_rows.size());
    for (const MessageRow &row : m_rows)
        present.insert(row.message.id);

    qsizetype i = 0;
    while (i < rows.size()) {
        const MessageId &id = rows.at(i).message.id;
        // Already in place, so only its content may have changed.
        if (i < m_rows.size() && m_rows.at(i).message.id == id) {
            if (!sameRow(m_rows.at(i), rows.at(i))) {
                m_rows[i] = rows.at(i);
                const QModelIndex at = index(int(i));
                emit dataChanged(at, at);
            }
            ++i;
            continue;
        }
        if (!present.contains(id)) {
            qsizetype last = i;
            // Consecutive unseen ids are gathered so that one insert signal covers them all.
            while (last + 1 < rows.size() && !present.contains(rows.at(last + 1).message.id))
                ++last;
            beginInsertRows({}, int(i), int(last));
            for (qsizetype k = i; k <= last; ++k) {
                m_rows.insert(k, rows.at(k));
                present.insert(rows.at(k).message.id);
            }
            endInsertRows();
            i = last + 1;
            continue;
        }
        // The row exists further down: move it up to this place.
        qsizetype from = i + 1;
        // Rows above i already match the new list, so the search starts below it.
        while (from < m_rows.size() && m_rows.at(from).message.id != id)
            ++from;
        if (from >= m_rows.size()) {
            // A repeated id in the new list: keep the rows aligned by inserting a copy.
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, rows.at(i));
            endInsertRows();
            ++i;
            continue;
        }
        // When moving a row up, the destination is i itself, both in Qt's move signals and in
        // QList::move.
        beginMoveRows({}, int(from), int(from), {}, int(i));
        m_rows.move(from, i);
        endMoveRows();
        // The moved row may also carry changed content.
        if (!sameRow(m_rows.at(i), rows.at(i))) {
            m_rows[i] = rows.at(i);
            const QModelIndex at = index(int(i));
            emit dataChanged(at, at);
        }
        ++i;
    }
    // Duplicated ids in the new list cannot happen (the view drops them); anything left
    // over past the new length is removed for safety.
    if (m_rows.size() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
    if (count() != before)
        emit countChanged();
}

void MessageListModel::touch(const std::optional<MessageId> &id, int role)
{
    // Nothing to refresh for no id, or for an id that is not in the list.
    if (!id)
        return;
    const int row = rowOf(*id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {role});
}

void MessageListModel::setHighlighted(const std::optional<MessageId> &id)
{
    if (m_highlighted == id)
        return;
    // Both the row losing the state and the row gaining it are refreshed, each for that one role
    // only.
    const auto old = m_highlighted;
    m_highlighted = id;
    touch(old, HighlightedRole);
    touch(id, HighlightedRole);
}

void MessageListModel::setPickerOpen(const std::optional<MessageId> &id)
{
    if (m_pickerOpen == id)
        return;
    const auto old = m_pickerOpen;
    m_pickerOpen = id;
    touch(old, PickerOpenRole);
    touch(id, PickerOpenRole);
}

} // namespace lumetra::chat
