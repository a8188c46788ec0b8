#pragma once
// The one shared tooltip of a window. Controls carry their tooltip text in the
// attached property Tip.text (and a region that wants its tooltips on the right,
// the community rail, sets Tip.rail). The layer watches the window's pointer,
// keyboard focus, presses, scrolling and activation, and tells the single
// floating tooltip element (drawn in QML) what to show and where.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace lumetra {

class Tip : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Tip is an attached property")
    QML_ATTACHED(lumetra::Tip)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool rail READ rail WRITE setRail NOTIFY railChanged)
public:
    using QObject::QObject;
    static Tip *qmlAttachedProperties(QObject *object) { return new Tip(object); }

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool rail() const { return m_rail; }
    void setRail(bool rail);

    // The attached object of `item` if it has one.
    static Tip *of(QQuickItem *item);

signals:
    void textChanged();
    void railChanged();

private:
    QString m_text;
    bool m_rail = false;
};

class TooltipLayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int x READ x NOTIFY positionChanged)
    Q_PROPERTY(int y READ y NOTIFY positionChanged)
    // The measured size of the tooltip element, written by the view.
    Q_PROPERTY(QSizeF tipSize READ tipSize WRITE setTipSize NOTIFY tipSizeChanged)
    Q_PROPERTY(int delay READ delay WRITE setDelay NOTIFY delayChanged)
    // The element the tooltip belongs to now (pending or shown).
    Q_PROPERTY(QQuickItem *target READ target NOTIFY targetChanged)
    // The layer's own visual, never a pointer target.
    Q_PROPERTY(QQuickItem *ownItem READ ownItem WRITE setOwnItem NOTIFY ownItemChanged)
public:
    explicit TooltipLayer(QObject *parent = nullptr);
    ~TooltipLayer() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    QString text() const { return m_text; }
    bool shown() const { return m_shown; }
    int x() const { return m_pos.x(); }
    int y() const { return m_pos.y(); }
    QSizeF tipSize() const { return m_tipSize; }
    void setTipSize(const QSizeF &size);
    int delay() const { return m_timer.interval(); }
    void setDelay(int ms);
    QQuickItem *target() const { return m_target; }
    QQuickItem *ownItem() const { return m_ownItem; }
    void setOwnItem(QQuickItem *item);

    // The nearest item around `item` (itself included) with a tooltip text.
    static QQuickItem *tipOwner(QQuickItem *item);

public slots:
    void hide();

signals:
    void windowChanged();
    void textChanged();
    void shownChanged();
    void positionChanged();
    void tipSizeChanged();
    void delayChanged();
    void targetChanged();
    void ownItemChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pointerAt(const QPointF &scenePos, bool touch);
    void focusChanged();
    void showTarget();
    void place();
    void setTarget(QQuickItem *item);
    QQuickItem *itemAt(QQuickItem *item, const QPointF &scenePos) const;

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_target;
    QPointer<QQuickItem> m_ownItem;
    QMetaObject::Connection m_focusConnection, m_activeConnection;
    QTimer m_timer;
    QString m_text;
    bool m_shown = false;
    QPoint m_pos;
    QSizeF m_tipSize;
};

} // namespace lumetra
