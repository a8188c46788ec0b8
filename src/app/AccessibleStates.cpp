#include "AccessibleStates.h"

#include "AccessibleExtras.h"

#include <QAccessible>
#include <QQuickItem>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace lumetra {

namespace {

class QuickItemWithEnabledState final : public QAccessibleQuickItem
{
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleQuickItem::state();
        if (!item()->isEnabled()) {
            st.disabled = true;
            st.focusable = false;
        }
        if (AccessibleExtras *extras = AccessibleExtras::of(item())) {
            st.busy = extras->busy();
            if (extras->expandable()) {
                st.expandable = true;
                st.expanded = extras->expanded();
                st.collapsed = !extras->expanded();
            }
        }
        return st;
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name) {
            AccessibleExtras *extras = AccessibleExtras::of(item());
            if (extras && !extras->label().isEmpty())
                return extras->label();
        }
        return QAccessibleQuickItem::text(type);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleQuickItem::actionNames();
        if (AccessibleExtras *extras = AccessibleExtras::of(item()); extras && item()->isEnabled())
            names += extras->actions();
        return names;
    }

    void doAction(const QString &name) override
    {
        AccessibleExtras *extras = AccessibleExtras::of(item());
        if (extras && item()->isEnabled() && extras->trigger(name))
            return;
        QAccessibleQuickItem::doAction(name);
    }
};

// Asked before Qt Quick's own factory (the newest factory is asked first). Like Qt's,
// it answers at the QQuickItem step of the class walk, so the classes that have
// interfaces of their own (windows, pages) are answered by theirs before this one.
QAccessibleInterface *quickItemFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QQuickItem"))
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new QuickItemWithEnabledState(item);
}

} // namespace

void installAccessibleStates()
{
    // QAccessible::installFactory ignores a factory it already has.
    QAccessible::installFactory(&quickItemFactory);
}

} // namespace lumetra
