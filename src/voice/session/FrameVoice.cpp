/*
 * Ties voice to the frame's sign-in state. follow() builds a fresh session and panel on sign-in
 * and ends the session on sign-out; the ended pair stays alive until the next sign-in replaces it.
 * The constructor installs the frame's leave and join hooks and forwards the settings and
 * hotkey-recording flags to the panel. The event filter passes the watched window's keys to the
 * panel. Every forward checks m_active, so an ended session gets nothing more.
 */
#include "FrameVoice.h"

#include "AppFrame.h"
#include "VoicePanel.h"
#include "VoiceSession.h"

#include <QKeyEvent>
#include <QWindow>

namespace lumetra {

FrameVoice::FrameVoice(AppFrame &frame, SessionFactory makeSession, QObject *parent)
    : QObject(parent), m_frame(frame), m_makeSession(std::move(makeSession))
{
    // Without a session there is nothing to leave, so success is reported at once. Otherwise the
    // session's outcome becomes a Result, which is dropped if the caller's context object is
    // already gone.
    m_frame.setVoiceLeave([this](const QObject *context, Callback<void> done) {
        // The frame hears the outcome only after leave() has returned.
        auto report = [context = QPointer<QObject>(const_cast<QObject *>(context)),
                       done = std::move(done)](std::optional<QString> failure) {
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context.data(),
                [done, failure] {
                    done(failure ? Result<void>(Error::platform(*failure)) : Result<void>::success());
                },
                Qt::QueuedConnection);
        };
        if (!m_session) {
            report(std::nullopt);
            return;
        }
        m_session->leave(false, std::move(report));
    });
    m_frame.setVoiceJoin([this](const Channel &channel) {
        if (m_active)
            m_session->join(channel);
    });
    connect(&m_frame, &AppFrame::userChanged, this, &FrameVoice::follow);
    connect(&m_frame, &AppFrame::settingsOpenChanged, this, [this] {
        if (m_active)
            m_panel->setSettingsOpen(m_frame.settingsOpen());
    });
    connect(&m_frame, &AppFrame::hotkeyRecordingChanged, this, [this] {
        if (m_active)
            m_panel->setHotkeyRecording(m_frame.hotkeyRecording());
    });
    follow();
}

FrameVoice::~FrameVoice()
{
    if (m_window)
        m_window->removeEventFilter(this);
    // The panel refers to its session.
    m_panel.reset();
    m_session.reset();
}

VoicePanel *FrameVoice::panel() const
{
    // The ended panel still exists after sign-out, but it is hidden here until the next begin().
    return m_active ? m_panel.get() : nullptr;
}

// Acts only on a change: a userChanged signal that leaves the sign-in state as it was does
// nothing.
void FrameVoice::follow()
{
    if (m_frame.signedIn() && !m_active)
        begin();
    else if (!m_frame.signedIn() && m_active)
        finish();
}

void FrameVoice::begin()
{
    // The previous user's session ended at sign-out and nothing shows it any more.
    m_panel.reset();
    m_session.reset();
    m_session = m_makeSession();
    m_panel = std::make_unique<VoicePanel>(*m_session);
    connect(m_session.get(), &VoiceSession::sessionExpired, &m_frame, &AppFrame::sessionExpired, Qt::QueuedConnection);
    m_panel->setSettingsOpen(m_frame.settingsOpen());
    m_panel->setHotkeyRecording(m_frame.hotkeyRecording());
    m_active = true;
    m_session->start();
    emit panelChanged();
}

void FrameVoice::finish()
{
    // Cleared before end() so that the join hook, the flag forwards and the event filter all stop
    // reaching the old session.
    m_active = false;
    m_panel->setHotkeyRecording(false);
    m_panel->setSettingsOpen(false);
    m_session->end();
    emit panelChanged();
}

void FrameVoice::watchWindow(QWindow *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    // The captured window is compared with m_window, so signals from a window that a later
    // watchWindow call replaced are ignored.
    connect(window, &QWindow::activeChanged, this, [this, window] {
        if (m_active && window == m_window && !window->isActive())
            m_panel->windowDeactivated();
    });
}

bool FrameVoice::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_active || watched != m_window)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A press is consumed only when the panel says so. Releases always pass on to the window.
        return m_panel->keyPressed(key->key(), int(key->nativeScanCode()), key->isAutoRepeat());
    }
    if (event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A held key repeats as release-press pairs; only the real release ends a hold.
        if (!key->isAutoRepeat())
            m_panel->keyReleased(key->key(), int(key->nativeScanCode()));
    }
    return false;
}

} // namespace lumetra
