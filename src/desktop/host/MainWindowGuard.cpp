/*
 * Filters close events of one window. When close-to-tray is set and the tray callback answers true
 * at that moment, the close turns into a hide and the event is swallowed; otherwise the close goes
 * through. showMainWindow is the way back for a hidden window.
 */
#include "MainWindowGuard.h"

#include "DesktopState.h"

#include <QEvent>
#include <QWindow>

namespace lumetra {

MainWindowGuard::MainWindowGuard(QWindow *window, const DesktopState *state,
                                 std::function<bool()> trayAvailable, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_state(state)
    , m_trayAvailable(std::move(trayAvailable))
{
    if (m_window)
        m_window->installEventFilter(this);
}

void MainWindowGuard::showMainWindow(QWindow *window)
{
    if (!window)
        return;
    window->show();
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}

bool MainWindowGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return false;
    // An empty callback counts as no tray.
    if (!m_state->closeToTray() || !m_trayAvailable || !m_trayAvailable())
        return false;
    m_window->hide();
    if (m_window->isVisible())
        return false;   // hiding failed: let the close go through
    // The window stays open only because the event is ignored and the filter returns true.
    event->ignore();
    return true;
}

} // namespace lumetra
