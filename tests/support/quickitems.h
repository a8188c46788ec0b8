#pragma once
// Looking items up in a Qt Quick window for view tests: by object name, or by the
// accessible name that assistive technology reads.

#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace lumetra::test {

// Every item of the window's visual tree (delegates included), parents first.
inline QList<QQuickItem *> itemsOf(QQuickWindow *window)
{
    QList<QQuickItem *> out{window->contentItem()};
    for (qsizetype i = 0; i < out.size(); ++i)
        out += out[i]->childItems();
    return out;
}

inline QQuickItem *findByObjectName(QQuickWindow *window, const QString &name)
{
    for (QQuickItem *item : itemsOf(window))
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// Visible items whose accessible name is `name`.
inline int countVisibleNamed(QQuickWindow *window, const QString &name)
{
    int n = 0;
    for (QQuickItem *item : itemsOf(window)) {
        if (!item->isVisible())
            continue;
        // The Accessible attached object is a child of its item.
        for (QObject *child : item->children())
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0
                && child->property("name").toString() == name)
                ++n;
    }
    return n;
}

} // namespace lumetra::test
