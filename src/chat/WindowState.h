#pragma once

// What the channel view needs to know about its window: whether it is visible (not
// hidden and not minimised) and focused (the active window). QWindowState follows a real
// QWindow; tests hand in their own.

#include <QObject>
#include <QPointer>

class QWindow;

namespace lumetra::chat {

class WindowState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;

signals:
    void visibleChanged();
    void focusedChanged();
};

class QWindowState : public WindowState
{
    Q_OBJECT
public:
    explicit QWindowState(QWindow *window = nullptr, QObject *parent = nullptr);
    // Follows `window` from now on (the program builds its services before its window).
    void setWindow(QWindow *window);
    bool isVisible() const override;
    bool isFocused() const override;

private:
    QPointer<QWindow> m_window;
    bool m_visible = false;
    bool m_focused = false;
    void update();
};

// A window state set by hand: for tests, and for running the view with no window.
class ManualWindowState : public WindowState
{
    Q_OBJECT
public:
    explicit ManualWindowState(bool visible = true, bool focused = true, QObject *parent = nullptr)
        : WindowState(parent), m_visible(visible), m_focused(focused) {}
    bool isVisible() const override { return m_visible; }
    bool isFocused() const override { return m_focused; }
    void setVisible(bool visible)
    {
        if (m_visible != visible) {
            m_visible = visible;
            emit visibleChanged();
        }
    }
    void setFocused(bool focused)
    {
        if (m_focused != focused) {
            m_focused = focused;
            emit focusedChanged();
        }
    }

private:
    bool m_visible;
    bool m_focused;
};

} // namespace lumetra::chat
