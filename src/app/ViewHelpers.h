#pragma once
// Small pure helpers for the views.

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumetra {

class ViewHelpers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QString initials(const QString &name, int count = 1);
    Q_INVOKABLE static QString toneClass(const QString &id);
    Q_INVOKABLE static int toneIndex(const QString &id);
    // The first element under `root`, in document order, that takes input: a
    // text area, an editable text field, a check box, a slider or a radio
    // button; visible and enabled. Null when there is none.
    Q_INVOKABLE static QQuickItem *firstInput(QQuickItem *root);
};

} // namespace lumetra
