#pragma once
// The audio devices of the voice session: the device list, the device the connection
// uses for each kind, bringing the connection in line with the stored choice after a
// join, and the two selectors of the settings dialog ("По умолчанию", "Сохранённое
// устройство", then the listed devices).

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "audio_devices.h"

namespace lumetra {

class Preferences;
class VoiceMedia;
class VoiceSession;

class AudioDeviceState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceError READ deviceError NOTIFY deviceErrorChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QVariantList inputOptions READ inputOptions NOTIFY changed)
    Q_PROPERTY(QVariantList outputOptions READ outputOptions NOTIFY changed)
    Q_PROPERTY(QString inputSelection READ inputSelection NOTIFY changed)
    Q_PROPERTY(QString outputSelection READ outputSelection NOTIFY changed)
    Q_PROPERTY(QString movedNote READ movedNote NOTIFY changed)
public:
    struct Option
    {
        QString label;
        QString value;
        bool operator==(const Option &) const = default;
    };

    AudioDeviceState(VoiceSession &session, VoiceMedia &media, Preferences &preferences, QObject *parent = nullptr);

    // Re-reads the device list and, while connected, the devices in use.
    void refresh();
    // After a join: each kind switched to its stored choice, else to "default".
    void align();
    // The settings dialog opened or closed (a refresh on opening).
    void setSettingsOpen(bool open);
    bool settingsOpen() const { return m_settingsOpen; }

    QList<AudioDeviceInfo> list() const { return m_list; }
    QString active(const QString &kind) const { return m_active.value(kind, kDefaultDevice); }
    // Active device while connected, the stored choice otherwise.
    QString shown(const QString &kind) const;
    QList<Option> options(const QString &kind) const;
    // Disabled while a session action runs and while connecting or reconnecting.
    bool enabled() const;
    QString deviceError() const { return m_error; }
    // While connected: which device now carries a stream whose device was unplugged
    // (the sound server moved it there), one line per kind; "" otherwise.
    QString movedNote() const { return m_movedNote; }

    // The user picked `value` for `kind` ("audioinput" / "audiooutput").
    Q_INVOKABLE void select(const QString &kind, const QString &value);

    QVariantList inputOptions() const { return toVariant(options(kAudioInput)); }
    QVariantList outputOptions() const { return toVariant(options(kAudioOutput)); }
    QString inputSelection() const { return shown(kAudioInput); }
    QString outputSelection() const { return shown(kAudioOutput); }

signals:
    // The list, the devices in use or a selection changed (also: a refused selection is
    // to be shown as before).
    void changed();
    void deviceErrorChanged();
    // The user chose a microphone (taken while connected).
    void inputChosen();

private:
    static QVariantList toVariant(const QList<Option> &options);
    void setError(const QString &text);
    QString preference(const QString &kind) const;
    void setPreference(const QString &kind, const QString &value);

    VoiceSession &m_session;
    VoiceMedia &m_media;
    Preferences &m_preferences;
    QList<AudioDeviceInfo> m_list;
    QHash<QString, QString> m_active;
    QString m_error;
    QString m_movedNote;
    bool m_settingsOpen = false;
};

} // namespace lumetra
