#pragma once
// The settings view's controller: sections (voice always; hotkeys, application
// and updates only with the host), the application switches run as busy actions
// that roll back on failure, notification permission, start at login, the
// project page, the key recorder for the two voice hotkeys, and the update state
// (UpdateController). Created once when the front-end starts and kept for its
// life; start() sends the stored close-to-tray flag to the host and starts the
// update checks whether or not the dialog is ever opened.

#include "ActionRunner.h"
#include "Host.h"
#include "Preferences.h"
#include "UpdateController.h"

#include <QObject>
#include <QStringList>

namespace lumetra {



class DesktopSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hostPresent READ hostPresent CONSTANT)
    Q_PROPERTY(QString autostartText READ autostartText CONSTANT)
    Q_PROPERTY(QStringList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
    Q_PROPERTY(bool autostartOn READ autostartOn NOTIFY autostartChanged)
    Q_PROPERTY(bool autostartKnown READ autostartKnown NOTIFY autostartChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QString recordingKey READ recordingKey NOTIFY recordingChanged)
    Q_PROPERTY(bool hotkeyRecording READ hotkeyRecording NOTIFY recordingChanged)
    Q_PROPERTY(QString hotkeyError READ hotkeyError NOTIFY hotkeyErrorChanged)
    Q_PROPERTY(QString hotkeyStatus READ hotkeyStatus NOTIFY hotkeyStatusChanged)
    Q_PROPERTY(bool dialogOpen READ dialogOpen WRITE setDialogOpen NOTIFY dialogOpenChanged)
    Q_PROPERTY(lumetra::Preferences *preferences READ preferences CONSTANT)
    Q_PROPERTY(lumetra::UpdateController *update READ update CONSTANT)

public:
    // Texts that name the system (Linux forms).
    static QString autostartLabel();
    static QString notificationsRefused();
    static QString projectPageFailed();

    DesktopSettings(Host &host, Preferences &preferences, QObject *parent = nullptr);
    ~DesktopSettings() override;

    // Runs once at front-end start; does nothing without the host.
    void start();

    bool hostPresent() const { return m_host.present(); }
    QString autostartText() const { return autostartLabel(); }
    // "voice", "keys", "app", and "updates" while the updater is available; empty
    // without the host (no section list, only the voice section).
    QStringList sections() const;
    QString section() const { return m_section; }
    void setSection(const QString &section);
    QString appVersion() const { return m_appVersion; }
    bool autostartOn() const { return m_autostartOn; }
    bool autostartKnown() const { return m_autostartKnown; }
    bool busy() const { return m_runner.busy(); }
    QString errorText() const { return m_runner.errorText(); }
    QString recordingKey() const { return m_recordingKey; }
    bool hotkeyRecording() const { return !m_recordingKey.isEmpty(); }
    QString hotkeyError() const { return m_hotkeyError; }
    // Why global hotkeys are missing on this desktop, or which keys the desktop bound
    // in place of the stored ones ("Рабочий стол назначил: …"); empty when all is as
    // stored. Only Russian texts of ours: the host's reason is used as given only
    // because every host states it in Russian.
    QString hotkeyStatus() const;
    bool dialogOpen() const { return m_dialogOpen; }
    void setDialogOpen(bool open);
    Preferences *preferences() const { return &m_preferences; }
    UpdateController *update() const { return m_update; }

    // Application switches: the new state the user asked for.
    Q_INVOKABLE void switchCloseToTray(bool on);
    Q_INVOKABLE void switchAutostart(bool on);
    Q_INVOKABLE void switchNotifications(bool on);
    // "О проекте".
    Q_INVOKABLE void openProjectPage();

    // Key recorder. `key` is "microphoneHotkey" or "audioHotkey".
    Q_INVOKABLE void recordButtonClicked(const QString &key);
    // The recording button lost the focus.
    Q_INVOKABLE void stopRecording();
    // A key event on the recording button. Returns true when the event was taken
    // (its default action is then suppressed). `nativeScanCode` is the platform's
    // scan code (see NativeKeys.h; 0 where there is none); `text` is the produced key value.
    Q_INVOKABLE bool keyEvent(int nativeScanCode, int qtKey, const QString &text, int modifiers,
                              bool autoRepeat, bool release);

    // Texts the views show.
    static QString noiseHint(const QString &mode);
    static QString strengthAnnouncement(int value);
    Q_INVOKABLE QString noiseHintFor(const QString &mode) const { return noiseHint(mode); }
    Q_INVOKABLE QString strengthText(int value) const { return strengthAnnouncement(value); }

signals:
    void sectionsChanged();
    void sectionChanged();
    void appVersionChanged();
    void autostartChanged();
    void busyChanged();
    void errorTextChanged();
    void recordingChanged();
    void hotkeyErrorChanged();
    void hotkeyStatusChanged();
    void dialogOpenChanged();
    // A switch must show the state again (after a roll-back or a refused request).
    void switchesReset();

private:
    using Operation = std::function<void(std::function<void(const QString &error)> done)>;
    // Runs `op` as the one application-section action; dropped while one runs.
    bool busyAction(const Operation &op, std::function<void(bool ok)> after = {});
    void setHotkeyError(const QString &text);
    void setRecordingKey(const QString &key);
    void nameAndStore(const QString &code, const QString &text, int modifiers);

    Host &m_host;
    Preferences &m_preferences;
    UpdateController *m_update;
    QString m_section = QStringLiteral("voice");
    QString m_appVersion;
    bool m_autostartOn = false;
    bool m_autostartKnown = false;
    ActionRunner m_runner;
    QString m_recordingKey;
    QString m_hotkeyError;
    bool m_dialogOpen = false;
    bool m_started = false;
};

} // namespace lumetra
