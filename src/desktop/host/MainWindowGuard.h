#pragma once

#include <QObject>

#include <functional>

class QWindow;

namespace lumetra {

class DesktopState;

// Decides what a close request of the main window means. With close-to-tray on the
// window is hidden and the program keeps running; on a desktop without a tray host it
// is minimised instead, so it can always be brought back. With the flag off the close
// goes through, and the program ends with its last window.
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
