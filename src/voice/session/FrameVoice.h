#pragma once
// Voice inside the application frame. While a user is signed in there is one started
// VoiceSession with its dock controller (`panel`, null otherwise); each sign-in gets a fresh
// pair, each sign-out ends it. The frame's sign-out leaves voice first, a session that
// finds the sign-in expired signs the frame out, the workspace's joinVoice reaches the
// session, the settings dialog's flags reach the panel, and the main window's keys and
// focus loss reach the panel (push-to-talk without a host).

#include "VoicePanel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QWindow;

namespace lumetra {

class AppFrame;

class FrameVoice : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(lumetra::VoicePanel *panel READ panel NOTIFY panelChanged)
public:
    using SessionFactory = std::function<std::unique_ptr<VoiceSession>()>;

    FrameVoice(AppFrame &frame, SessionFactory makeSession, QObject *parent = nullptr);
    ~FrameVoice() override;

    // Sends the window's key events and focus loss to the panel.
    void watchWindow(QWindow *window);

    VoicePanel *panel() const;
    VoiceSession *session() const { return m_session.get(); }

signals:
    void panelChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void begin();
    void finish();

    AppFrame &m_frame;
    SessionFactory m_makeSession;
    std::unique_ptr<VoiceSession> m_session;
    std::unique_ptr<VoicePanel> m_panel;
    bool m_active = false;
    QPointer<QWindow> m_window;
};

} // namespace lumetra
