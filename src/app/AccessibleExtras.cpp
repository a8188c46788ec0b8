/*
 * AccessibleExtras is an attached object that holds a label, busy, expandable and expanded states,
 * and action names for the item it is attached to, which is its parent. Each setter ignores
 * unchanged values and emits its signal. When assistive technology is active, setters also send an
 * accessibility event for that item. trigger emits triggered only for a listed action.
 */
#include "AccessibleExtras.h"

#include <QAccessible>
#include <QtQml/qqml.h>

namespace lumetra {

AccessibleExtras::AccessibleExtras(QObject *parent)
    : QObject(parent)
{
}

AccessibleExtras *AccessibleExtras::qmlAttachedProperties(QObject *object)
{
    // The extras are parented to the item they describe, which is why parent() is used as the
    // event target.
    return new AccessibleExtras(object);
}

AccessibleExtras *AccessibleExtras::of(QObject *object)
{
    // false means no extras are created, so an item never given any yields null.
    return object ? qobject_cast<AccessibleExtras *>(qmlAttachedPropertiesObject<AccessibleExtras>(object, false))
                  : nullptr;
}

void AccessibleExtras::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    emit labelChanged();
    // Screen readers are told the item's name changed so they re-read it.
    if (QAccessible::isActive() && parent()) {
        QAccessibleEvent event(parent(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void AccessibleExtras::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit stateChanged();
    announceState(true, false);
}

void AccessibleExtras::setExpandable(bool expandable)
{
    if (expandable == m_expandable)
        return;
    m_expandable = expandable;
    emit stateChanged();
    announceState(false, true);
}

void AccessibleExtras::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    emit stateChanged();
    announceState(false, true);
}

void AccessibleExtras::setActions(const QStringList &actions)
{
    if (actions == m_actions)
        return;
    m_actions = actions;
    emit actionsChanged();
}

bool AccessibleExtras::trigger(const QString &action)
{
    if (!m_actions.contains(action))
        return false;
    emit triggered(action);
    return true;
}

void AccessibleExtras::announceState(bool busyChanged, bool expandedChanged)
{
    if (!QAccessible::isActive() || !parent())
        return;
    QAccessible::State changed;
    changed.busy = busyChanged;
    changed.expanded = expandedChanged;
    // Expanded and collapsed are both flagged, because a change either way flips both states; a
    // change to expandable reports the same flags.
    changed.collapsed = expandedChanged;
    QAccessibleStateChangeEvent event(parent(), changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace lumetra
