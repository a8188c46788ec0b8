#include "AccessibleStates.h"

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
        return st;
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
