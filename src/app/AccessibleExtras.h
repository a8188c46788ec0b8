#pragma once
// What Qt Quick 6.4's `Accessible` cannot say, attached to an item and read by the
// program's accessibility hook (AccessibleStates):
//
//   TextField {
//       echoMode: TextInput.Password
//       AccessibleExtras.label: "Пароль"          // Qt drops Accessible.name of masked fields
//   }
//   Item {
//       AccessibleExtras.busy: loading
//       AccessibleExtras.expandable: true
//       AccessibleExtras.expanded: open
//       AccessibleExtras.actions: ["Ответить", "Удалить"]
//       AccessibleExtras.onTriggered: (action) => ...   // doAction() of one of them
//   }

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lumetra {

class AccessibleExtras : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("attached only")
    QML_ATTACHED(lumetra::AccessibleExtras)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY stateChanged)
    Q_PROPERTY(bool expandable READ expandable WRITE setExpandable NOTIFY stateChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY stateChanged)
    Q_PROPERTY(QStringList actions READ actions WRITE setActions NOTIFY actionsChanged)
public:
    explicit AccessibleExtras(QObject *parent = nullptr);
    static AccessibleExtras *qmlAttachedProperties(QObject *object);
    // The extras of `object`, or null when it has none.
    static AccessibleExtras *of(QObject *object);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    bool expandable() const { return m_expandable; }
    void setExpandable(bool expandable);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QStringList actions() const { return m_actions; }
    void setActions(const QStringList &actions);

    // Runs `action` when it is one of actions(); false otherwise.
    bool trigger(const QString &action);

signals:
    void labelChanged();
    void stateChanged();
    void actionsChanged();
    void triggered(const QString &action);

private:
    void announceState(bool busyChanged, bool expandedChanged);

    QString m_label;
    bool m_busy = false;
    bool m_expandable = false;
    bool m_expanded = false;
    QStringList m_actions;
};

} // namespace lumetra
