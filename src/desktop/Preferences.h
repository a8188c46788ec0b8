#pragma once
// The one record of the user's desktop and voice settings, kept in the
// key-value store under "lumetra.desktop.v1". Loaded once at start with type
// checks, limits and the old noiseSuppression migration; every change notifies
// that field's signal and the whole record is written once per event-loop turn.
// Store failures are ignored: the values in memory stay.

#include <QObject>
#include <QString>

namespace lumetra {

class KeyValueStore;

class Preferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool closeToTray READ closeToTray WRITE setCloseToTray NOTIFY closeToTrayChanged)
    Q_PROPERTY(bool notifications READ notifications WRITE setNotifications NOTIFY notificationsChanged)
    Q_PROPERTY(bool echoCancellation READ echoCancellation WRITE setEchoCancellation NOTIFY echoCancellationChanged)
    Q_PROPERTY(QString noiseMode READ noiseMode WRITE setNoiseMode NOTIFY noiseModeChanged)
    Q_PROPERTY(double noiseStrength READ noiseStrength WRITE setNoiseStrength NOTIFY noiseStrengthChanged)
    Q_PROPERTY(bool voiceHotkeys READ voiceHotkeys WRITE setVoiceHotkeys NOTIFY voiceHotkeysChanged)
    Q_PROPERTY(QString microphoneHotkey READ microphoneHotkey WRITE setMicrophoneHotkey NOTIFY microphoneHotkeyChanged)
    Q_PROPERTY(QString audioHotkey READ audioHotkey WRITE setAudioHotkey NOTIFY audioHotkeyChanged)
    Q_PROPERTY(double microphoneGain READ microphoneGain WRITE setMicrophoneGain NOTIFY microphoneGainChanged)
    Q_PROPERTY(bool checkUpdates READ checkUpdates WRITE setCheckUpdates NOTIFY checkUpdatesChanged)
    Q_PROPERTY(QString audioinput READ audioinput WRITE setAudioinput NOTIFY audioinputChanged)
    Q_PROPERTY(QString audiooutput READ audiooutput WRITE setAudiooutput NOTIFY audiooutputChanged)

public:
    static constexpr const char *StorageKey = "lumetra.desktop.v1";

    // Loads the record from `store` (which must outlive this object).
    explicit Preferences(KeyValueStore *store, QObject *parent = nullptr);

    // The record as stored: a JSON object with the twelve members in order.
    QByteArray toJson() const;

    bool closeToTray() const { return m_closeToTray; }
    bool notifications() const { return m_notifications; }
    bool echoCancellation() const { return m_echoCancellation; }
    QString noiseMode() const { return m_noiseMode; }
    double noiseStrength() const { return m_noiseStrength; }
    bool voiceHotkeys() const { return m_voiceHotkeys; }
    QString microphoneHotkey() const { return m_microphoneHotkey; }
    QString audioHotkey() const { return m_audioHotkey; }
    double microphoneGain() const { return m_microphoneGain; }
    bool checkUpdates() const { return m_checkUpdates; }
    QString audioinput() const { return m_audioinput; }
    QString audiooutput() const { return m_audiooutput; }

    void setCloseToTray(bool v);
    void setNotifications(bool v);
    void setEchoCancellation(bool v);
    void setNoiseMode(const QString &v);
    void setNoiseStrength(double v);
    void setVoiceHotkeys(bool v);
    void setMicrophoneHotkey(const QString &v);
    void setAudioHotkey(const QString &v);
    void setMicrophoneGain(double v);
    void setCheckUpdates(bool v);
    void setAudioinput(const QString &v);
    void setAudiooutput(const QString &v);

signals:
    void closeToTrayChanged();
    void notificationsChanged();
    void echoCancellationChanged();
    void noiseModeChanged();
    void noiseStrengthChanged();
    void voiceHotkeysChanged();
    void microphoneHotkeyChanged();
    void audioHotkeyChanged();
    void microphoneGainChanged();
    void checkUpdatesChanged();
    void audioinputChanged();
    void audiooutputChanged();

private:
    void load();
    template <typename T>
    void assign(T &field, const T &value, void (Preferences::*changed)());
    void scheduleSave();
    void save();

    KeyValueStore *m_store;
    bool m_savePending = false;

    bool m_closeToTray = true;
    bool m_notifications = false;
    bool m_echoCancellation = true;
    QString m_noiseMode = QStringLiteral("strong");
    double m_noiseStrength = 40;
    bool m_voiceHotkeys = false;
    QString m_microphoneHotkey = QStringLiteral("F9");
    QString m_audioHotkey = QStringLiteral("F10");
    double m_microphoneGain = 100;
    bool m_checkUpdates = true;
    QString m_audioinput = QStringLiteral("default");
    QString m_audiooutput = QStringLiteral("default");
};

} // namespace lumetra
