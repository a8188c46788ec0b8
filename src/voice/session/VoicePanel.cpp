/*
 * Turns VoiceSession state into what the voice dock shows. VoiceParticipantModel copies the
 * session's participant list into rows and answers role queries, reading the speaker list, the
 * local identity and volumes from the session on every call. VoicePanel keeps no session state of
 * its own apart from the list-shown flag: every getter asks the session when QML reads it, and the
 * session's signals are forwarded as one changed() or as a model reset or dataChanged. Window key
 * events are matched against the push-to-talk key and handed to the session's window key handlers.
 */
#include "VoicePanel.h"

#include "Avatar.h"
#include "NativeKeys.h"

namespace lumetra {

VoiceParticipantModel::VoiceParticipantModel(VoiceSession &session, QObject *parent)
    : QAbstractListModel(parent)
    , m_session(session)
{
    // Speaker and volume changes leave the row count alone but alter SpeakingRole and VolumeRole,
    // so they also go through reload(), which then emits dataChanged.
    connect(&session, &VoiceSession::participantsChanged, this, &VoiceParticipantModel::reload);
    connect(&session, &VoiceSession::speakersChanged, this, &VoiceParticipantModel::reload);
    connect(&session, &VoiceSession::volumesChanged, this, &VoiceParticipantModel::reload);
    // Fills the rows at construction, so a view bound before any session signal still sees the
    // current participants.
    reload();
}

void VoiceParticipantModel::reload()
{
    const QList<VoiceParticipant> rows = m_session.participants();
    // A different row count resets the whole model because rows may have come or gone anywhere.
    // With the same count the rows are replaced in place and every row is reported changed, so
    // views keep their delegates. Example: 3 rows becoming 4 resets the model; a speaker change
    // with 3 rows emits dataChanged for rows 0 to 2.
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    m_rows = rows;
    // With no rows, index(-1) would be invalid, so nothing is emitted.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int VoiceParticipantModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant VoiceParticipantModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the current rows because a view may still hold an index from
    // before a reload that shrank the list.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const VoiceParticipant &p = m_rows[index.row()];
    const bool self = p.id == m_session.localIdentity();
    // A participant who is muted is never shown as speaking, even while the session still lists
    // them among the speakers.
    const bool speaking = m_session.speakers().contains(p.id) && !p.muted;
    switch (role) {
    case IdRole: return p.id;
    case NameRole: return p.name;
    // Same text as the start of AccessibleNameRole; keep the two self suffixes identical.
    case LabelRole: return self ? p.name + QStringLiteral(" (вы)") : p.name;
    case InitialsRole: return initials(p.name);
    case ToneRole: return toneClass(p.id);
    case SpeakingRole: return speaking;
    case MutedRole: return p.muted;
    case MegaAdminRole: return p.megaAdmin;
    case SelfRole: return self;
    case VolumeRole: return m_session.volume(p.id);
    case AccessibleNameRole: {
        QString name = self ? p.name + QStringLiteral(" (вы)") : p.name;
        // Muted wins. Since speaking already excludes muted, the speaking suffix is added only for
        // unmuted speakers.
        if (p.muted)
            name += QStringLiteral(", микрофон выключен");
        else if (speaking)
            name += QStringLiteral(", говорит");
        return name;
    }
    }
    // Roles not in the switch yield an invalid QVariant.
    return {};
}

QHash<int, QByteArray> VoiceParticipantModel::roleNames() const
{
    // These byte names are the property names QML delegates use, so renaming one breaks the
    // delegate bindings.
    return {{IdRole, "identity"}, {NameRole, "name"},         {LabelRole, "label"},
            {InitialsRole, "initials"}, {ToneRole, "tone"},   {SpeakingRole, "speaking"},
            {MutedRole, "muted"},   {MegaAdminRole, "megaAdmin"}, {SelfRole, "self"},
            {VolumeRole, "volume"}, {AccessibleNameRole, "accessibleName"}};
}

VoicePanel::VoicePanel(VoiceSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_model(session)
{
    // Every session signal that can alter a changed()-notified property is folded into the single
    // changed(), so QML re-reads all of those properties together. The two settings properties
    // notify through settingsChanged instead.
    for (auto signal : {&VoiceSession::channelChanged, &VoiceSession::stateChanged, &VoiceSession::qualityChanged,
                        &VoiceSession::participantsChanged, &VoiceSession::deafenedChanged,
                        &VoiceSession::playbackBlockedChanged, &VoiceSession::busyChanged,
                        &VoiceSession::errorTextChanged, &VoiceSession::pushToTalkChanged})
        connect(&session, signal, this, &VoicePanel::changed);
}

// Pure mappings from enums to user text; an out-of-range value falls through to an empty string.
QString VoicePanel::stateTextOf(RoomConnectionState state)
{
    switch (state) {
    case RoomConnectionState::Disconnected: return QStringLiteral("Отключено");
    case RoomConnectionState::Connecting: return QStringLiteral("Подключение…");
    case RoomConnectionState::Connected: return QStringLiteral("В канале");
    case RoomConnectionState::Reconnecting: return QStringLiteral("Переподключение…");
    case RoomConnectionState::SignalReconnecting: return QStringLiteral("Восстановление связи…");
    }
    return {};
}

QString VoicePanel::qualityLabelOf(RoomConnectionQuality quality)
{
    switch (quality) {
    case RoomConnectionQuality::Unknown: return QStringLiteral("Оценивается");
    case RoomConnectionQuality::Excellent: return QStringLiteral("Отличное");
    case RoomConnectionQuality::Good: return QStringLiteral("Хорошее");
    case RoomConnectionQuality::Poor: return QStringLiteral("Нестабильное");
    case RoomConnectionQuality::Lost: return QStringLiteral("Потеряно");
    }
    return {};
}

// Poor and Lost both light one bar; barTone() tells them apart with the warning and danger tones.
int VoicePanel::litBarsOf(RoomConnectionQuality quality)
{
    switch (quality) {
    case RoomConnectionQuality::Excellent: return 3;
    case RoomConnectionQuality::Good: return 2;
    case RoomConnectionQuality::Poor:
    case RoomConnectionQuality::Lost: return 1;
    case RoomConnectionQuality::Unknown: return 0;
    }
    return 0;
}

QString VoicePanel::title() const
{
    return m_session.hasChannel() ? m_session.channelName() : QStringLiteral("Голосовой канал");
}

QString VoicePanel::qualityTitle() const
{
    return QStringLiteral("Качество связи: ") + qualityLabelOf(m_session.quality());
}

QString VoicePanel::barTone() const
{
    switch (m_session.quality()) {
    case RoomConnectionQuality::Poor: return QStringLiteral("warning");
    case RoomConnectionQuality::Lost: return QStringLiteral("danger");
    default: return QStringLiteral("success");
    }
}

// Reconnect is offered only when a channel is still chosen but the room is disconnected, for
// example after a failed join that was not recovered.
bool VoicePanel::showReconnect() const
{
    return m_session.hasChannel() && m_session.state() == RoomConnectionState::Disconnected;
}

QString VoicePanel::microphoneName() const
{
    return m_session.microphoneOn() ? QStringLiteral("Выключить микрофон") : QStringLiteral("Включить микрофон");
}

QString VoicePanel::soundName() const
{
    return m_session.deafened() ? QStringLiteral("Слышать участников") : QStringLiteral("Отключить входящий звук");
}

QString VoicePanel::soundTooltip() const
{
    return m_session.deafened() ? QStringLiteral("Включить звук") : QStringLiteral("Заглушить всех");
}

QString VoicePanel::participantsName() const
{
    return QStringLiteral("Участники: %1").arg(participantCount());
}

// Empty while push-to-talk is off. The two texts differ by whether the key works globally (a host
// is present with hotkeys available) or only inside the window.
QString VoicePanel::pushToTalkNote() const
{
    if (!m_session.pushToTalkOn())
        return {};
    return m_session.globalKeys() ? QStringLiteral("удерживайте, чтобы говорить")
                                   : QStringLiteral("удерживайте в окне, чтобы говорить");
}

// The flag is owned by the device state. An unchanged value returns early, so no settingsChanged
// fires for it.
void VoicePanel::setSettingsOpen(bool open)
{
    if (open == settingsOpen())
        return;
    m_session.devices().setSettingsOpen(open);
    emit settingsChanged();
}

void VoicePanel::setHotkeyRecording(bool recording)
{
    if (recording == hotkeyRecording())
        return;
    // Hotkey recording is stored in the session; the panel only forwards it and notifies.
    m_session.setHotkeyRecording(recording);
    emit settingsChanged();
}

void VoicePanel::toggleList()
{
    // A UI-only flag that survives disconnects; showList() additionally needs a connection.
    m_listShown = !m_listShown;
    emit changed();
}

bool VoicePanel::isPushToTalkKey(int key, int nativeScanCode)
{
    // A non-negative evdev code from the native scan code decides on its own. Only when the code
    // is negative does Qt's key value decide, so a remapped layout still matches the physical key
    // where a scan code exists.
    constexpr int kEvdevF8 = 66;
    const int evdev = keys::evdevCodeFromNativeScanCode(nativeScanCode);
    if (evdev >= 0)
        return evdev == kEvdevF8;
    return key == Qt::Key_F8;
}

bool VoicePanel::keyPressed(int key, int nativeScanCode, bool autoRepeat)
{
    // The key counts as taken only when it is the push-to-talk key and the session accepts the
    // press. Auto-repeat is passed along for the session to judge.
    return isPushToTalkKey(key, nativeScanCode)
           && m_session.windowKeyPress(VoiceSession::kPushToTalkKey, autoRepeat);
}

void VoicePanel::keyReleased(int key, int nativeScanCode)
{
    // A release has no return value; it is forwarded whenever it is the push-to-talk key.
    if (isPushToTalkKey(key, nativeScanCode))
        m_session.windowKeyRelease(VoiceSession::kPushToTalkKey);
}

} // namespace lumetra
