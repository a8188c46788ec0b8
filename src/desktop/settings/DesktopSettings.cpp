/*
 * Implements the settings controller: it turns view requests into host calls, keeps the stored
 * preferences and the shown switch states in step with the host's answers, records the two voice
 * hotkeys and builds the Russian texts the views show. Every application-section action goes
 * through the single ActionRunner under one name, so a second one is dropped while the first runs.
 * The preference is rolled back and switchesReset is emitted when an action fails, is refused or
 * is dropped. Host replies are wrapped with guardedReply(this, …). start() must be called once
 * after construction to load the version and autostart state and push the close-to-tray flag.
 */
#include "DesktopSettings.h"

#include "KeyNaming.h"
#include "NativeKeys.h"
#include "Preferences.h"

#include <QPointer>
#include <QRegularExpression>

#include <memory>

namespace lumetra {

namespace {
// The only two keys recordButtonClicked accepts, so m_recordingKey is always one of these or
// empty; nameAndStore writes the microphone hotkey when it equals kMicrophone and the audio hotkey
// otherwise.
const QString kMicrophone = QStringLiteral("microphoneHotkey");
const QString kAudio = QStringLiteral("audioHotkey");
} // namespace

QString DesktopSettings::autostartLabel()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Запускать вместе с Windows");
#else
    return QStringLiteral("Запускать вместе с системой");
#endif
}

QString DesktopSettings::notificationsRefused()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows не разрешила приложению показывать уведомления.");
#else
    return QStringLiteral("Система не разрешила приложению показывать уведомления.");
#endif
}

QString DesktopSettings::projectPageFailed()
{
    return QStringLiteral("Не удалось открыть страницу проекта.");
}

DesktopSettings::DesktopSettings(Host &host, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_preferences(preferences)
    , m_update(new UpdateController(host, preferences, this))
{
    // sections() includes "updates" only while m_update->available(), so an availability change is
    // re-announced as a section list change.
    connect(m_update, &UpdateController::availableChanged, this, &DesktopSettings::sectionsChanged);
    connect(&m_runner, &ActionRunner::busyChanged, this, &DesktopSettings::busyChanged);
    connect(&m_runner, &ActionRunner::errorTextChanged, this, &DesktopSettings::errorTextChanged);
    // hotkeyStatus() reads the host's global hotkey state and both stored hotkeys, so any of these
    // three signals can change its text.
    connect(&m_host, &Host::globalHotkeysChanged, this, &DesktopSettings::hotkeyStatusChanged);
    connect(&m_preferences, &Preferences::microphoneHotkeyChanged, this, &DesktopSettings::hotkeyStatusChanged);
    connect(&m_preferences, &Preferences::audioHotkeyChanged, this, &DesktopSettings::hotkeyStatusChanged);
}

QString DesktopSettings::hotkeyStatus() const
{
    if (!m_host.present())
        return {};
    const GlobalHotkeyStatus status = m_host.globalHotkeys();
    if (!status.available) {
        // The host's reasons are Russian sentences; anything else gets the general one.
        static const QRegularExpression cyrillic(QStringLiteral("^[^A-Za-z]*[А-Яа-яЁё]"));
        const QString general = QStringLiteral("Глобальные клавиши на этом рабочем столе недоступны.");
        const QString reason = cyrillic.match(status.unavailableReason).hasMatch() ? status.unavailableReason : general;
        return reason + QStringLiteral(" Push-to-talk (F8) работает, пока окно Lumetra в фокусе.");
    }
    QStringList bound;
    // F8 and both stored hotkeys are looked up in the triggers the desktop actually bound; a key
    // with no entry or bound as asked is skipped. For example, a stored "Ctrl+M" bound as
    // "Ctrl+Shift+M" gives "Ctrl+Shift+M вместо Ctrl+M".
    for (const QString &key : {QStringLiteral("F8"), m_preferences.microphoneHotkey(), m_preferences.audioHotkey()}) {
        const QString trigger = status.boundTriggers.value(key);
        if (!trigger.isEmpty() && trigger != key)
            bound << QStringLiteral("%1 вместо %2").arg(trigger, key);
    }
    if (bound.isEmpty())
        return {};
    return QStringLiteral("Рабочий стол назначил: ") + bound.join(QStringLiteral(", ")) + QLatin1Char('.');
}

DesktopSettings::~DesktopSettings()
{
    // m_update was created with this as its parent, so it still exists here and is ended before
    // QObject's destructor deletes it.
    m_update->end();
}

void DesktopSettings::start()
{
    // Without the host m_started stays false, so nothing is sent and a later call is not blocked.
    if (m_started || !m_host.present())
        return;
    m_started = true;
    // A failed version request leaves m_appVersion empty and emits nothing.
    m_host.version(guardedReply<QString>(this, [this](const HostResult<QString> &r) {
        if (!r.ok())
            return;
        m_appVersion = r.value();
        emit appVersionChanged();
    }));
    m_update->start();
    // The stored close-to-tray flag and the start-at-login state, side by side;
    // a failure of either (the first, in this order) becomes the view error.
    busyAction([this](std::function<void(const QString &)> done) {
        // The two replies can arrive in either order, so their results are kept in shared state
        // and done is called only once both flags are set; the tray error takes precedence over
        // the autostart error.
        struct Both { bool trayDone = false, autostartDone = false; QString trayError, autostartError; };
        auto both = std::make_shared<Both>();
        auto finish = [both, done] {
            if (both->trayDone && both->autostartDone)
                done(!both->trayError.isEmpty() ? both->trayError : both->autostartError);
        };
        m_host.setCloseToTray(m_preferences.closeToTray(), guardedReply<>(this, [both, finish](const HostResult<> &r) {
            both->trayDone = true;
            both->trayError = r.ok() ? QString() : r.error();
            finish();
        }));
        // m_autostartKnown becomes true only on a successful answer; until then switchAutostart
        // refuses to act.
        m_host.autostartEnabled(guardedReply<bool>(this, [this, both, finish](const HostResult<bool> &r) {
            both->autostartDone = true;
            if (r.ok()) {
                m_autostartOn = r.value();
                m_autostartKnown = true;
                emit autostartChanged();
            } else {
                both->autostartError = r.error();
            }
            finish();
        }));
    });
}

QStringList DesktopSettings::sections() const
{
    if (!m_host.present())
        return {};
    QStringList list{QStringLiteral("voice"), QStringLiteral("keys"), QStringLiteral("app")};
    if (m_update->available())
        list << QStringLiteral("updates");
    return list;
}

void DesktopSettings::setSection(const QString &section)
{
    // Unknown names are ignored, and so is "updates" while the updater is unavailable. Without the
    // host the list is empty, so the section stays "voice".
    if (section == m_section || !sections().contains(section))
        return;
    m_section = section;
    emit sectionChanged();
}

void DesktopSettings::setDialogOpen(bool open)
{
    if (open == m_dialogOpen)
        return;
    m_dialogOpen = open;
    // Closing the dialog ends any recording and clears its error, so the next opening starts
    // without a half-finished recording.
    if (!open) {
        stopRecording();
        setHotkeyError(QString());
    }
    emit dialogOpenChanged();
}

bool DesktopSettings::busyAction(const Operation &op, std::function<void(bool ok)> after)
{
    // One name for every application-section action: one runs at a time.
    return m_runner.run(QStringLiteral("app"), [op](QObject *, ActionRunner::Done done) {
        op([done](const QString &error) {
            done(error.isEmpty() ? std::nullopt : std::optional(Error::platform(error)));
        });
    }, std::move(after));
}

void DesktopSettings::switchCloseToTray(bool on)
{
    // Checked before the preference is touched, so a dropped request never leaves a changed flag
    // behind.
    if (!m_host.present() || busy()) {
        emit switchesReset();
        return;
    }
    // The preference is written at once and restored to `old` only if the host call fails.
    const bool old = m_preferences.closeToTray();
    m_preferences.setCloseToTray(on);
    busyAction(
        [this, on](auto done) {
            m_host.setCloseToTray(on, guardedReply<>(this, [done](const HostResult<> &r) {
                done(r.ok() ? QString() : r.error());
            }));
        },
        [this, old](bool ok) {
            if (ok)
                return;
            m_preferences.setCloseToTray(old);
            emit switchesReset();
        });
}

void DesktopSettings::switchAutostart(bool on)
{
    // The switch resets when there is no host, when the current state is unknown, or when
    // busyAction drops the request. m_autostartOn changes only after the host confirms.
    if (!m_host.present() || !m_autostartKnown || !busyAction(
            [this, on](auto done) {
                auto reply = guardedReply<>(this, [done](const HostResult<> &r) { done(r.ok() ? QString() : r.error()); });
                if (on)
                    m_host.enableAutostart(reply);
                else
                    m_host.disableAutostart(reply);
            },
            [this, on](bool ok) {
                if (ok) {
                    m_autostartOn = on;
                    emit autostartChanged();
                } else {
                    emit switchesReset();
                }
            }))
        emit switchesReset();
}

void DesktopSettings::switchNotifications(bool on)
{
    bool taken = false;
    // Turning notifications off needs no host call, but it still runs as a busy action, so it is
    // refused while another action runs.
    if (!on) {
        taken = busyAction([this](auto done) {
            m_preferences.setNotifications(false);
            done(QString());
        });
    } else if (m_host.present()) {
        taken = busyAction(
            [this](auto done) {
                m_host.notificationPermission(guardedReply<bool>(this, [this, done](const HostResult<bool> &r) {
                    if (!r.ok())
                        return done(r.error());
                    if (r.value()) {
                        m_preferences.setNotifications(true);
                        return done(QString());
                    }
                    m_host.requestNotificationPermission(
                        guardedReply<QString>(this, [this, done](const HostResult<QString> &answer) {
                            if (!answer.ok())
                                return done(answer.error());
                            if (answer.value() != QLatin1String("granted"))
                                return done(notificationsRefused());
                            m_preferences.setNotifications(true);
                            done(QString());
                        }));
                }));
            },
            [this](bool ok) {
                if (!ok)
                    emit switchesReset();
            });
    }
    if (!taken)
        emit switchesReset();
}

void DesktopSettings::openProjectPage()
{
    if (!m_host.present())
        return;
    m_host.openProjectPage(guardedReply<>(this, [this](const HostResult<> &r) {
        // Only the failure is shown, through the runner's error text; this call is not run as a
        // busy action.
        if (!r.ok())
            m_runner.setErrorText(projectPageFailed());
    }));
}

void DesktopSettings::recordButtonClicked(const QString &key)
{
    if (key != kMicrophone && key != kAudio)
        return;
    setHotkeyError(QString());
    // Clicking the button that is recording stops it; clicking the other button moves the
    // recording to that key.
    setRecordingKey(m_recordingKey == key ? QString() : key);
}

void DesktopSettings::stopRecording()
{
    setRecordingKey(QString());
}

bool DesktopSettings::keyEvent(int nativeScanCode, int qtKey, const QString &text, int modifiers,
                               bool autoRepeat, bool release)
{
    if (!hotkeyRecording())
        return false;
    // The code derived from the native scan code is preferred; a negative result means there is no
    // such mapping, and the Qt key is used instead.
    const int evdev = keys::evdevCodeFromNativeScanCode(nativeScanCode);
    const QString code = evdev >= 0 ? keys::codeFromEvdev(evdev) : keys::codeFromQtKey(qtKey);
    // Releases matter only for PrintScreen, which some systems report on release only.
    if (release)
        return code == QLatin1String("PrintScreen") ? (nameAndStore(code, text, modifiers), true) : false;
    // Repeats and bare modifier presses are taken but not stored, so holding Ctrl waits for the
    // main key.
    if (autoRepeat || keys::isModifierOnly(qtKey))
        return true;
    nameAndStore(code, text, modifiers);
    return true;
}

void DesktopSettings::nameAndStore(const QString &code, const QString &text, int modifiers)
{
    const QString name = keys::keyName(code, text);
    // An unnameable key only sets the error; recording continues, so the user can press another
    // key.
    if (name.isEmpty()) {
        setHotkeyError(QStringLiteral("Эту клавишу нельзя назначить как глобальную."));
        return;
    }
    const auto mods = Qt::KeyboardModifiers(modifiers);
    const QString hotkey = keys::hotkeyText(mods & Qt::ControlModifier, mods & Qt::AltModifier,
                                            mods & Qt::ShiftModifier, mods & Qt::MetaModifier, name);
    // F8 is reserved for push-to-talk, which hotkeyStatus also checks.
    if (hotkey == QLatin1String("F8")) {
        setHotkeyError(QStringLiteral("F8 используется для Push-to-talk."));
        return;
    }
    const bool microphone = m_recordingKey == kMicrophone;
    const QString other = microphone ? m_preferences.audioHotkey() : m_preferences.microphoneHotkey();
    // The same combination as the other action is refused, and recording stays on for another try.
    if (hotkey == other) {
        setHotkeyError(QStringLiteral("Это сочетание уже назначено другому действию."));
        return;
    }
    if (microphone)
        m_preferences.setMicrophoneHotkey(hotkey);
    else
        m_preferences.setAudioHotkey(hotkey);
    setHotkeyError(QString());
    // Recording ends only after a combination has been stored.
    stopRecording();
}

QString DesktopSettings::noiseHint(const QString &mode)
{
    if (mode == QLatin1String("off"))
        return QStringLiteral("Микрофон передаётся как есть");
    if (mode == QLatin1String("standard"))
        return QStringLiteral("Встроенный фильтр: убирает ровный гул, клавиатуру почти не трогает");
    // Any mode other than "off" and "standard" gets the RNNoise text.
    return QStringLiteral("Нейросеть RNNoise: глушит клавиатуру, вентилятор и шум вокруг");
}

QString DesktopSettings::strengthAnnouncement(int value)
{
    // 0 gives "Только нейросеть"; 35 gives "35%".
    return value == 0 ? QStringLiteral("Только нейросеть") : QString::number(value) + QLatin1Char('%');
}


void DesktopSettings::setHotkeyError(const QString &text)
{
    // Both setters emit only on a real change, so repeated clears, such as those from
    // setDialogOpen, cause no notify signal.
    if (m_hotkeyError == text)
        return;
    m_hotkeyError = text;
    emit hotkeyErrorChanged();
}

void DesktopSettings::setRecordingKey(const QString &key)
{
    if (m_recordingKey == key)
        return;
    m_recordingKey = key;
    emit recordingChanged();
}

} // namespace lumetra
