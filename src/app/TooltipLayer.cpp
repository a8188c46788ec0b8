/*
 * Tip attaches tooltip text to items. TooltipLayer filters its window's events: a buttonless
 * pointer move finds the item under it by its own hit test and starts the delay timer. The timer's
 * timeout calls showTarget, which copies the text, places the tooltip and sets shown. Presses,
 * scrolling, leaving and losing activation hide it, and keyboard focus shows it at once.
 */
#include "TooltipLayer.h"

#include "TooltipPlacement.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QtQml/qqml.h>

#include <algorithm>

namespace lumetra {

void Tip::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void Tip::setRail(bool rail)
{
    if (m_rail == rail)
        return;
    m_rail = rail;
    emit railChanged();
}

Tip *Tip::of(QQuickItem *item)
{
    // Passing false means no Tip is created here; items never given Tip in QML yield null.
    return qobject_cast<Tip *>(qmlAttachedPropertiesObject<Tip>(item, false));
}

TooltipLayer::TooltipLayer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(350);
    connect(&m_timer, &QTimer::timeout, this, &TooltipLayer::showTarget);
}

TooltipLayer::~TooltipLayer()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void TooltipLayer::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    // Anything shown belongs to the old window, so it goes before the switch.
    hide();
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_focusConnection);
        disconnect(m_activeConnection);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        m_focusConnection = connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &TooltipLayer::focusChanged);
        m_activeConnection = connect(m_window, &QWindow::activeChanged, this, [this] {
            if (!m_window->isActive())
                hide();
        });
    }
    emit windowChanged();
}

void TooltipLayer::setTipSize(const QSizeF &size)
{
    if (m_tipSize == size)
        return;
    m_tipSize = size;
    emit tipSizeChanged();
    // The view writes the measured size after the text changes, so placing again uses the real
    // size.
    if (m_shown)
        place();
}

void TooltipLayer::setDelay(int ms)
{
    if (ms == m_timer.interval())
        return;
    m_timer.setInterval(ms);
    emit delayChanged();
}

QQuickItem *TooltipLayer::tipOwner(QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        // Walks up the parents, so a label inside a button shows the button's tip; an empty text
        // counts as none.
        if (Tip *tip = Tip::of(item); tip && !tip->text().isEmpty())
            return item;
    }
    return nullptr;
}

void TooltipLayer::setTarget(QQuickItem *item)
{
    if (m_target == item)
        return;
    m_target = item;
    emit targetChanged();
}

void TooltipLayer::hide()
{
    m_timer.stop();
    setTarget(nullptr);
    if (m_shown) {
        m_shown = false;
        emit shownChanged();
    }
}

bool TooltipLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::HoverMove: {
        auto *pointer = static_cast<QSinglePointEvent *>(event);
        // Moves with a button held, such as drags, neither start nor move a tooltip.
        if (pointer->buttons() == Qt::NoButton)
            pointerAt(pointer->scenePosition(),
                      pointer->pointingDevice() && pointer->pointingDevice()->pointerType() == QPointingDevice::PointerType::Finger);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
    case QEvent::Wheel:
    case QEvent::Leave:
        hide();
        break;
    default:
        break;
    }
    // Always false: the window still receives every event.
    return false;
}

void TooltipLayer::setOwnItem(QQuickItem *item)
{
    if (m_ownItem == item)
        return;
    m_ownItem = item;
    emit ownItemChanged();
}

namespace {

// Whether the pointer stops at `item`: controls and anything that takes the
// pointer, elements with a tooltip, and whatever the popup layer shows (dialog
// cards and the dimmed backdrop). Plain containers and labels let it through.
bool stopsPointer(QQuickItem *item)
{
    // The overlay itself spans the window; skipping it lets items below be found when no popup is
    // open.
    if (item->inherits("QQuickOverlay"))
        return false;
    // Direct children of the overlay, such as popup cards and backdrops, stop the pointer, so
    // items beneath a dialog show no tips.
    if (item->parentItem() && item->parentItem()->inherits("QQuickOverlay"))
        return true;
    if (Tip *tip = Tip::of(item); tip && !tip->text().isEmpty())
        return true;
    return item->acceptHoverEvents() || item->acceptedMouseButtons() != Qt::NoButton;
}

} // namespace

QQuickItem *TooltipLayer::itemAt(QQuickItem *item, const QPointF &scenePos) const
{
    // Invisible or transparent items and the tooltip's own visual hide their whole subtree.
    if (!item->isVisible() || item->opacity() <= 0 || item == m_ownItem)
        return nullptr;
    const QPointF local = item->mapFromScene(scenePos);
    const bool inside = item->contains(local);
    // A child may lie outside an unclipped parent, so only clipping parents cut the search.
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    // The stable sort keeps declaration order among equal z. Walking backwards tries the topmost
    // item first, and the last declared among equals first.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (QQuickItem *hit = itemAt(*it, scenePos))
            return hit;
    }
    // A parent counts only when no child was hit, the point is inside it and it stops the pointer.
    return inside && stopsPointer(item) ? item : nullptr;
}

void TooltipLayer::pointerAt(const QPointF &scenePos, bool touch)
{
    if (!m_window)
        return;
    QQuickItem *owner = tipOwner(itemAt(m_window->contentItem(), scenePos));
    if (owner == m_target)
        return;
    hide();
    // Touch only hides; a finger never starts the delay.
    if (owner && !touch) {
        setTarget(owner);
        m_timer.start();
    }
}

void TooltipLayer::focusChanged()
{
    // Focus left whatever had it.
    hide();
    if (!m_window)
        return;
    QQuickItem *owner = tipOwner(m_window->activeFocusItem());
    // Only the focused item's own tip counts; focus inside a tipped container shows nothing.
    if (!owner || owner != m_window->activeFocusItem())
        return;
    // Controls learn why they got focus while it moves; look once it settled.
    QPointer<QQuickItem> guard(owner);
    QMetaObject::invokeMethod(
        this,
        [this, guard] {
            // The item may be gone, or focus may have moved on, before the queued call runs.
            if (!guard || !m_window || m_window->activeFocusItem() != guard)
                return;
            // Qt Quick Controls set visualFocus for keyboard focus. A click-focused control, or an
            // item without the property, reads false and shows nothing.
            if (guard->property("visualFocus").toBool()) {
                setTarget(guard);
                showTarget();
            }
        },
        Qt::QueuedConnection);
}

void TooltipLayer::showTarget()
{
    m_timer.stop();
    QQuickItem *target = m_target;
    Tip *tip = target ? Tip::of(target) : nullptr;
    // During the delay, the target may have lost its text, moved to another window or been hidden.
    if (!target || !tip || tip->text().isEmpty() || target->window() != m_window || !target->isVisible()) {
        hide();
        return;
    }
    if (m_text != tip->text()) {
        m_text = tip->text();
        emit textChanged(); // the view measures the new text before placing
    }
    place();
    if (!m_shown) {
        m_shown = true;
        emit shownChanged();
    }
}

void TooltipLayer::place()
{
    QQuickItem *target = m_target;
    if (!target || !m_window)
        return;
    bool rail = false;
    // Any ancestor's Tip with rail set puts the tooltip on the right, even if a nearer Tip has
    // rail false.
    for (QQuickItem *i = target; i && !rail; i = i->parentItem()) {
        if (Tip *t = Tip::of(i))
            rail = t->rail();
    }
    const QRectF box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    const QPoint pos = placeTooltip(box, m_tipSize, m_window->width(), rail ? TooltipSide::Right : TooltipSide::Above);
    if (pos != m_pos) {
        m_pos = pos;
        emit positionChanged();
    }
}

} // namespace lumetra
