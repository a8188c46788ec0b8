/*
 * Declares VoiceParticipantModel, a flat list model over the session's participants with roles
 * named for QML delegates, and VoicePanel, the QML-facing controller whose properties are all
 * computed from a VoiceSession reference. Nearly every property notifies through changed(), so a
 * single session signal makes QML re-read all of them; settingsOpen and hotkeyRecording are
 * writable and notify through settingsChanged. The panel owns its model by value, built from the
 * same session, and both hold only a reference, so the session has to outlive them.
 */
#pragma once
// The voice dock's controller: every text, mark and enabled rule the dock shows, the
// participant list model, and the window's key events for push-to-talk without a host.
// VoicePanel.qml only lays these out.

#include "VoiceSession.h"

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumetra {

// Rows are a copy refreshed by reload(); roles such as speaking, self and volume are worked out
// from the session each time data() is called.
class VoiceParticipantModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        // Roles start above Qt::UserRole so they cannot collide with Qt's built-in roles.
        IdRole = Qt::UserRole + 1,
        NameRole,
        LabelRole,     // the name, with " (вы)" for the user
        InitialsRole,
        ToneRole,      // "tone-0" … "tone-7"
        SpeakingRole,
        MutedRole,
        MegaAdminRole,
        SelfRole,
        VolumeRole,
        AccessibleNameRole,
    };
    explicit VoiceParticipantModel(VoiceSession &session, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // Runs on the session's participant, speaker and volume signals.
    void reload();
    VoiceSession &m_session;
    QList<VoiceParticipant> m_rows;
};

class VoicePanel : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VoicePanelController)
    QML_UNCREATABLE("made by the frame")
    Q_PROPERTY(lumetra::VoiceSession *session READ session CONSTANT)
    Q_PROPERTY(lumetra::VoiceParticipantModel *participants READ participants CONSTANT)
    Q_PROPERTY(lumetra::AudioDeviceState *devices READ devices CONSTANT)
    Q_PROPERTY(bool dockVisible READ dockVisible NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString qualityTitle READ qualityTitle NOTIFY changed)
    Q_PROPERTY(int litBars READ litBars NOTIFY changed)
    Q_PROPERTY(QString barTone READ barTone NOTIFY changed)
    Q_PROPERTY(bool showLeave READ showLeave NOTIFY changed)
    Q_PROPERTY(bool showClose READ showClose NOTIFY changed)
    Q_PROPERTY(bool showReconnect READ showReconnect NOTIFY changed)
    Q_PROPERTY(bool showControls READ showControls NOTIFY changed)
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY changed)
    Q_PROPERTY(bool microphoneEnabled READ microphoneEnabled NOTIFY changed)
    Q_PROPERTY(QString microphoneName READ microphoneName NOTIFY changed)
    Q_PROPERTY(bool microphoneMarkOn READ microphoneMarkOn NOTIFY changed)
    Q_PROPERTY(QString soundName READ soundName NOTIFY changed)
    Q_PROPERTY(QString soundTooltip READ soundTooltip NOTIFY changed)
    Q_PROPERTY(QString participantsName READ participantsName NOTIFY changed)
    Q_PROPERTY(int participantCount READ participantCount NOTIFY changed)
    Q_PROPERTY(bool listShown READ listShown NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(QString pushToTalkNote READ pushToTalkNote NOTIFY changed)
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY settingsChanged)
    Q_PROPERTY(bool hotkeyRecording READ hotkeyRecording WRITE setHotkeyRecording NOTIFY settingsChanged)
public:
    explicit VoicePanel(VoiceSession &session, QObject *parent = nullptr);

    // Static, so callers can map a state or quality without a panel instance.
    static QString stateTextOf(RoomConnectionState state);
    static QString qualityLabelOf(RoomConnectionQuality quality);
    static int litBarsOf(RoomConnectionQuality quality);

    VoiceSession *session() const { return &m_session; }
    VoiceParticipantModel *participants() { return &m_model; }
    AudioDeviceState *devices() const { return &m_session.devices(); }

    // An error with no channel keeps the dock visible; closeError() clears the error, which hides
    // it again.
    bool dockVisible() const { return m_session.hasChannel() || !m_session.errorText().isEmpty(); }
    QString stateText() const { return stateTextOf(m_session.state()); }
    QString title() const;
    QString qualityTitle() const;
    int litBars() const { return litBarsOf(m_session.quality()); }
    QString barTone() const;
    bool showLeave() const { return m_session.hasChannel(); }
    bool showClose() const { return !m_session.hasChannel(); }
    bool showReconnect() const;
    // Controls need both a chosen channel and a live connection.
    bool showControls() const { return m_session.hasChannel() && m_session.connected(); }
    bool actionsEnabled() const { return !m_session.busy(); }
    // The microphone button is disabled under push-to-talk, while microphoneMarkOn still shows the
    // microphone as on in that mode.
    bool microphoneEnabled() const { return !m_session.busy() && !m_session.pushToTalkOn(); }
    QString microphoneName() const;
    bool microphoneMarkOn() const { return m_session.microphoneOn() || m_session.pushToTalkOn(); }
    QString soundName() const;
    QString soundTooltip() const;
    QString participantsName() const;
    int participantCount() const { return int(m_session.participants().size()); }
    bool listShown() const { return m_listShown; }
    // The user's choice is kept in listShown; the list is shown only while connected.
    bool showList() const { return m_listShown && m_session.connected(); }
    QString pushToTalkNote() const;

    bool settingsOpen() const { return m_session.devices().settingsOpen(); }
    void setSettingsOpen(bool open);
    bool hotkeyRecording() const { return m_session.hotkeyRecording(); }
    void setHotkeyRecording(bool recording);

    Q_INVOKABLE void toggleList();
    // The close button of a dock that only shows an error.
    Q_INVOKABLE void closeError() { m_session.setErrorText(QString()); }
    // Window keys (used without a host). The key is recognised by its physical key: the
    // native scan code (see NativeKeys.h) where there is one, else Qt's key.
    // Returns true when the key was taken.
    Q_INVOKABLE bool keyPressed(int key, int nativeScanCode, bool autoRepeat);
    Q_INVOKABLE void keyReleased(int key, int nativeScanCode);
    // Static so it can be used without a panel instance; matches by scan code first, then by Qt
    // key.
    static bool isPushToTalkKey(int key, int nativeScanCode);
    // Tells the session that the window lost focus; what it does with that is up to the session.
    Q_INVOKABLE void windowDeactivated() { m_session.windowFocusLost(); }

signals:
    void changed();
    void settingsChanged();

private:
    VoiceSession &m_session;
    // Built in the constructor's initializer list from the same session as the panel.
    VoiceParticipantModel m_model;
    // The list starts shown.
    bool m_listShown = true;
};

} // namespace lumetra
