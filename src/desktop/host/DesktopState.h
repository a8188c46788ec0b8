#pragma once

#include <atomic>

class QAction;

namespace lumetra {

// The host's small shared state, created once during set-up and kept for the life of
// the process: the tray's two voice items and the close-to-tray flag. The flag is read
// on every close request of the main window and written only by set_close_to_tray;
// it needs no ordering with any other data.
class DesktopState
{
public:
    DesktopState(QAction *microphoneItem, QAction *soundItem)
        : m_microphoneItem(microphoneItem)
        , m_soundItem(soundItem)
    {
    }

    QAction *microphoneItem() const { return m_microphoneItem; }
    QAction *soundItem() const { return m_soundItem; }

    bool closeToTray() const { return m_closeToTray.load(std::memory_order_relaxed); }
    void setCloseToTray(bool on) { m_closeToTray.store(on, std::memory_order_relaxed); }

private:
    QAction *const m_microphoneItem;
    QAction *const m_soundItem;
    std::atomic<bool> m_closeToTray {true};
};

} // namespace lumetra
