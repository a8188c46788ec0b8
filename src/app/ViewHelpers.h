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
    // The first element under `root`, in document order, that takes typed text: a
    // text area or an editable text field, visible and enabled. Check boxes,
    // switches, sliders and radio buttons are passed over. Null when there is none.
    Q_INVOKABLE static QQuickItem *firstInput(QQuickItem *root);
};

} // namespace lumetra
