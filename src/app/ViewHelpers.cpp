#include "ViewHelpers.h"

#include "Avatar.h"

namespace lumetra {

QString ViewHelpers::initials(const QString &name, int count) { return lumetra::initials(name, count); }
QString ViewHelpers::toneClass(const QString &id) { return lumetra::toneClass(id); }
int ViewHelpers::toneIndex(const QString &id) { return lumetra::toneIndex(id); }

namespace {

// Only text is typed into a dialog on opening: check boxes, switches, sliders and radio
// buttons would take the first key press as a change of their value.
bool takesInput(QQuickItem *item)
{
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return !item->property("readOnly").toBool();
    return false;
}

// Document order: a parent, then its children from first to last.
QQuickItem *search(QQuickItem *item)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    if (takesInput(item))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *hit = search(child))
            return hit;
    }
    return nullptr;
}

} // namespace

QQuickItem *ViewHelpers::firstInput(QQuickItem *root)
{
    return root ? search(root) : nullptr;
}

} // namespace lumetra
