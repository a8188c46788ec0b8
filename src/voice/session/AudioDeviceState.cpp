/*
 * Keeps the audio input and output device choice that settings show, joining saved preferences,
 * the live session and the media layer. While the session is connected the shown choice is the
 * device actually in use; otherwise it is the saved preference. refresh() rereads the device list
 * and, when connected, the active devices and a note about devices that were unplugged; select()
 * goes through the session's action runner, switching the live device first and saving the
 * preference only when that works. changed() is re-emitted whenever a preference, the session
 * state or its busy flag changes, so listeners re-read everything.
 */
#include "AudioDeviceState.h"

#include "Preferences.h"
#include "VoiceMedia.h"
#include "VoiceSession.h"

#include <QVariantMap>

namespace lumetra {

namespace {
const QString kSwitchFailed = QStringLiteral("Не удалось переключить устройство.");

QString unlabelledName(const QString &kind)
{
    return kind == kAudioInput ? QStringLiteral("Микрофон") : QStringLiteral("Аудиовыход");
}

// Builds one note line for a moved device; an empty `from` gets the generic name for the kind, and
// an empty `to` means the default device took over, so input with from "" and to "USB" names the
// generic microphone and "USB".
QString movedLine(const QString &kind, QString from, QString to)
{
    if (from.isEmpty())
        from = unlabelledName(kind);
    if (kind == kAudioInput) {
        return to.isEmpty() ? QStringLiteral("Микрофон «%1» отключён, звук берётся с устройства по умолчанию.").arg(from)
                            : QStringLiteral("Микрофон «%1» отключён, звук берётся с «%2».").arg(from, to);
    }
    return to.isEmpty() ? QStringLiteral("Устройство «%1» отключено, звук идёт на устройство по умолчанию.").arg(from)
                        : QStringLiteral("Устройство «%1» отключено, звук идёт на «%2».").arg(from, to);
}
} // namespace

AudioDeviceState::AudioDeviceState(VoiceSession &session, VoiceMedia &media, Preferences &preferences,
                                   QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_media(media)
    , m_preferences(preferences)
{
    connect(&m_preferences, &Preferences::audioinputChanged, this, &AudioDeviceState::changed);
    connect(&m_preferences, &Preferences::audiooutputChanged, this, &AudioDeviceState::changed);
    connect(&m_session, &VoiceSession::stateChanged, this, &AudioDeviceState::changed);
    connect(&m_session, &VoiceSession::busyChanged, this, &AudioDeviceState::changed);
    // The device list is reread only while connected or while settings are open; otherwise it
    // stays as it was until setSettingsOpen(true) calls refresh().
    connect(&m_media, &VoiceMedia::devicesChanged, this, [this] {
        if (m_session.connected() || m_settingsOpen)
            refresh();
    });
}

void AudioDeviceState::refresh()
{
    // m_active is updated only while connected, but shown() reads it only then too; when
    // disconnected, `moved` stays empty, so the note is cleared.
    m_list = m_media.devices();
    QStringList moved;
    if (m_session.connected()) {
        for (const QString &kind : {kAudioInput, kAudioOutput}) {
            m_active.insert(kind, m_media.activeDevice(kind));
            if (m_media.deviceMoved(kind))
                moved.append(movedLine(kind, m_media.movedFromLabel(kind), m_media.deviceInUseLabel(kind)));
        }
    }
    m_movedNote = moved.join(QLatin1Char('\n'));
    emit changed();
}

// For each kind whose active device differs from the preference, tries the preference and, when
// that fails for a non-default choice, falls back to the default device; a failed fallback is left
// as it is.
void AudioDeviceState::align()
{
    for (const QString &kind : {kAudioInput, kAudioOutput}) {
        const QString wanted = preference(kind);
        if (m_media.activeDevice(kind) == wanted)
            continue;
        // Skipping the fallback when the preference already is the default avoids a second
        // identical switch.
        if (!m_media.switchActiveDevice(kind, wanted) && wanted != kDefaultDevice)
            m_media.switchActiveDevice(kind, kDefaultDevice);
    }
}

// Opening clears any earlier error and rereads devices; closing only records the flag.
void AudioDeviceState::setSettingsOpen(bool open)
{
    if (m_settingsOpen == open)
        return;
    m_settingsOpen = open;
    if (open) {
        setError(QString());
        refresh();
    }
}

QString AudioDeviceState::shown(const QString &kind) const
{
    return m_session.connected() ? active(kind) : preference(kind);
}

// Lists the default entry first, then a placeholder for a shown selection that is neither default
// nor listed, then the listed devices; with selection X and listed devices A and B the result is
// default, X, A, B.
QList<AudioDeviceState::Option> AudioDeviceState::options(const QString &kind) const
{
    QList<Option> out{{QStringLiteral("По умолчанию"), kDefaultDevice}};
    QList<Option> listed;
    for (const AudioDeviceInfo &d : m_list) {
        // Entries with an empty id or the default id are skipped so the default appears only once,
        // as the first entry.
        if (d.kind != kind || d.id.isEmpty() || d.id == kDefaultDevice)
            continue;
        listed.append({d.label.isEmpty() ? unlabelledName(kind) : d.label, d.id});
    }
    const QString selection = shown(kind);
    const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const Option &o) { return o.value == selection; });
    if (selection != kDefaultDevice && !isListed)
        out.append({QStringLiteral("Сохранённое устройство"), selection});
    out.append(listed);
    return out;
}

bool AudioDeviceState::enabled() const
{
    const RoomConnectionState s = m_session.state();
    // Disabled while busy and during Connecting or either reconnecting state.
    return !m_session.busy() && (s == RoomConnectionState::Connected || s == RoomConnectionState::Disconnected);
}

void AudioDeviceState::select(const QString &kind, const QString &value)
{
    if (kind != kAudioInput && kind != kAudioOutput)
        return;
    if (m_session.busy()) {
        emit changed(); // the field shows the selection as it was
        return;
    }
    setError(QString());
    // While connected the live switch must work before anything is saved; on failure the
    // preference stays unchanged and the error is shown.
    m_session.runAction([this, kind, value](VoiceSession::Done done) {
        if (m_session.connected()) {
            if (!m_media.switchActiveDevice(kind, value)) {
                emit changed();
                setError(kSwitchFailed);
                done(std::nullopt);
                return;
            }
            m_active.insert(kind, value);
        }
        // Saved whether or not a session is running, so the next connect can use it.
        setPreference(kind, value);
        emit changed();
        // inputChosen() is emitted only for an input change applied to a live session.
        if (kind == kAudioInput && m_session.connected())
            emit inputChosen();
        done(std::nullopt);
    });
}

QVariantList AudioDeviceState::toVariant(const QList<Option> &options)
{
    QVariantList out;
    for (const Option &o : options)
        out.append(QVariantMap{{QStringLiteral("label"), o.label}, {QStringLiteral("value"), o.value}});
    return out;
}

// Emits only on a real change, so clearing an already empty error is silent.
void AudioDeviceState::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    emit deviceErrorChanged();
}

QString AudioDeviceState::preference(const QString &kind) const
{
    return kind == kAudioInput ? m_preferences.audioinput() : m_preferences.audiooutput();
}

void AudioDeviceState::setPreference(const QString &kind, const QString &value)
{
    // Any kind other than input is stored as output; select() checks the kind before it gets here.
    kind == kAudioInput ? m_preferences.setAudioinput(value) : m_preferences.setAudiooutput(value);
}

} // namespace lumetra
