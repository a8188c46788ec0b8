#pragma once
// A list model whose rows carry a key, updated by diffing the new rows against the shown
// ones: rows that went away are removed, new ones inserted, moved ones moved and changed
// ones reported as changed. The model is never reset, so views keep their items, their
// scroll position and their focus across updates.
//
// Row must provide `QString key() const` (unique within one list) and operator==.

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace lumetra {

template <class Row>
class KeyedRowsModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }

    // Rows with a key already seen earlier in `rows` are left out.
    void setRows(const QList<Row> &rows)
    {
        // The usual refresh: the same rows in the same order, some of them changed.
        if (rows.size() == m_rows.size()) {
            qsizetype i = 0;
            while (i < rows.size() && rows.at(i).key() == m_rows.at(i).key())
                ++i;
            if (i == rows.size()) {
                for (i = 0; i < rows.size(); ++i)
                    updateAt(int(i), rows.at(i));
                return;
            }
        }
        QSet<QString> nextKeys;
        nextKeys.reserve(rows.size());
        QList<Row> unique;
        const QList<Row> *source = &rows;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (nextKeys.contains(rows.at(i).key())) {
                if (source == &rows)
                    unique = rows.first(i);
                source = &unique;
                continue;
            }
            nextKeys.insert(rows.at(i).key());
            if (source == &unique)
                unique.append(rows.at(i));
        }
        const QList<Row> &next = *source;

        // Removals, as contiguous ranges from the end.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            if (nextKeys.contains(m_rows.at(i).key()))
                continue;
            const int last = i;
            while (i > 0 && !nextKeys.contains(m_rows.at(i - 1).key()))
                --i;
            beginRemoveRows({}, i, last);
            m_rows.remove(i, last - i + 1);
            endRemoveRows();
        }

        QSet<QString> shown;
        shown.reserve(m_rows.size());
        for (const Row &r : std::as_const(m_rows))
            shown.insert(r.key());

        for (int i = 0; i < int(next.size()); ++i) {
            const Row &want = next.at(i);
            const QString key = want.key();
            if (i < int(m_rows.size()) && m_rows.at(i).key() == key) {
                updateAt(i, want);
                continue;
            }
            if (shown.contains(key)) {
                int j = i + 1;
                while (m_rows.at(j).key() != key)
                    ++j;
                beginMoveRows({}, j, j, {}, i);
                m_rows.move(j, i);
                endMoveRows();
                updateAt(i, want);
                continue;
            }
            // A run of rows that are new to the list goes in at once.
            int end = i + 1;
            while (end < int(next.size()) && !shown.contains(next.at(end).key()))
                ++end;
            beginInsertRows({}, i, end - 1);
            for (int k = i; k < end; ++k) {
                m_rows.insert(k, next.at(k));
                shown.insert(next.at(k).key());
            }
            endInsertRows();
            i = end - 1;
        }
    }

protected:
    const Row *rowAt(const QModelIndex &index) const
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
            return nullptr;
        return &m_rows.at(index.row());
    }

private:
    void updateAt(int i, const Row &want)
    {
        if (m_rows.at(i) == want)
            return;
        m_rows[i] = want;
        const QModelIndex at = index(i);
        emit dataChanged(at, at);
    }

    QList<Row> m_rows;
};

} // namespace lumetra
