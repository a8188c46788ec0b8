/*
 * Mirrors a QWindow's visibility and activation into WindowState. It caches both flags and emits
 * each change signal only when its own flag flips.
 */
#include "WindowState.h"

#include <QWindow>

namespace lumetra::chat {

QWindowState::QWindowState(QWindow *window, QObject *parent) : WindowState(parent)
{
    setWindow(window);
}

void QWindowState::setWindow(QWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (window) {
        connect(window, &QWindow::visibilityChanged, this, &QWindowState::update);
        connect(window, &QWindow::activeChanged, this, &QWindowState::update);
    }
    // Recomputes at once, so switching or clearing the window emits changes without waiting for a
    // window signal.
    update();
}

bool QWindowState::isVisible() const
{
    if (!m_window)
        return false;
    const QWindow::Visibility v = m_window->visibility();
    return v != QWindow::Hidden && v != QWindow::Minimized;
}

bool QWindowState::isFocused() const
{
    return m_window && m_window->isActive();
}

void QWindowState::update()
{
    const bool visible = isVisible();
    const bool focused = isFocused();
    if (visible != m_visible) {
        m_visible = visible;
        emit visibleChanged();
    }
    if (focused != m_focused) {
        m_focused = focused;
        emit focusedChanged();
    }
}

} // namespace lumetra::chat
