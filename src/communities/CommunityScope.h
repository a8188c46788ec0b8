#pragma once
// One selection of a community in the workspace. The workspace makes a new scope each
// time the selection changes and deletes the old one; every request made for the selected
// community (its lists, the refresh, presence, the actions on it) has the scope, or a run
// inside it, as its context, so an answer for a selection that has moved on never lands.

#include <QObject>
#include <QString>

namespace lumetra {

class CommunityScope : public QObject
{
    Q_OBJECT
public:
    explicit CommunityScope(const QString &id, QObject *parent = nullptr) : QObject(parent), m_id(id) {}
    // The community's id; empty when nothing is selected.
    const QString &id() const { return m_id; }

private:
    const QString m_id;
};

} // namespace lumetra
