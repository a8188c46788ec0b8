#pragma once

#include <QObject>

#include <functional>

class QWindow;

namespace lumetra {

class DesktopState;

// Decides what a close request of the main window means. With close-to-tray on and a
// tray host showing the icon, the window is hidden and the program keeps running. On a
// desktop without a tray host (stock GNOME) nothing could bring a hidden window back,
// so the close goes through as with the flag off, and the program ends with its last
// window. The host is asked at every close, so one that appears later counts.
class MainWindowGuard : public QObject
{
    Q_OBJECT
public:
    MainWindowGuard(QWindow *window, const DesktopState *state,
                    std::function<bool()> trayAvailable, QObject *parent = nullptr);

    QWindow *window() const { return m_window; }

    // Shows the window, un-minimises it and gives it the keyboard focus.
    static void showMainWindow(QWindow *window);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow *m_window;
    const DesktopState *m_state;
    std::function<bool()> m_trayAvailable;
};

} // namespace lumetra
