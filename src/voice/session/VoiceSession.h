#pragma once
// VoiceSession: the signed-in user's one voice connection. Joins a channel with a token
// from the service ("token first, then leave the old channel"), leaves, rejoins after the
// server ended the connection (1, 2 and 4 s later, held while offline), mirrors the room's
// state, quality, participants and speakers, plays remote audio at per-participant
// volumes with a deafen switch, publishes the microphone through the processing chain,
// runs push-to-talk (F8) and the global voice hotkeys, and tells the tray its state.
//
// Session actions (join, microphone, start audio, push-to-talk from the panel, a device
// switch) go through one wrapper: while one runs, or once the session has ended, a new one
// is dropped. leave() bypasses it and bumps the generation, which makes a join in flight
// give up at its next check.

#include "ActionRunner.h"
#include "AudioDeviceState.h"
#include "Clock.h"
#include "Room.h"
#include "VoiceSupport.h"
#include "client/error.h"
#include "client/records.h"
#include "echo_processor.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class Host;
class KeyValueStore;
class Preferences;
class VoiceMedia;

struct VoiceParticipant
{
    QString id;
    QString name;
    bool megaAdmin = false;
    bool muted = true;
    bool operator==(const VoiceParticipant &) const = default;
};

class VoiceSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasChannel READ hasChannel NOTIFY channelChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
    Q_PROPERTY(QString channelId READ channelId NOTIFY channelChanged)
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool microphoneOn READ microphoneOn NOTIFY participantsChanged)
    Q_PROPERTY(bool deafened READ deafened NOTIFY deafenedChanged)
    Q_PROPERTY(bool playbackBlocked READ playbackBlocked NOTIFY playbackBlockedChanged)
    Q_PROPERTY(bool pushToTalkOn READ pushToTalkOn NOTIFY pushToTalkChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY pushToTalkChanged)
    Q_PROPERTY(QString hotkeyError READ hotkeyError NOTIFY hotkeyErrorChanged)
    Q_PROPERTY(bool hostPresent READ hostPresent CONSTANT)
    Q_PROPERTY(double volumeMaximum READ volumeMaximum CONSTANT)
public:
    struct Services
    {
        Room *room = nullptr;
        VoiceMedia *media = nullptr;
        VoiceTokenSource tokens;
        Preferences *preferences = nullptr;
        Host *host = nullptr;
        KeyValueStore *store = nullptr; // the volume map
        Clock *clock = nullptr; // the program's one clock
        Reachability *reachability = nullptr;
    };

    static constexpr int kHoldLimitMs = 15000;
    static inline const QString kPushToTalkKey = QStringLiteral("F8");

    explicit VoiceSession(const Services &services, QObject *parent = nullptr);
    ~VoiceSession() override;

    // Starts listening to the tray's voice toggles and the network coming back.
    void start();
    // The session's end (sign-out): closed, timer cancelled, listeners dropped, hotkeys
    // unregistered, tray told all false, push-to-talk off, room disconnected.
    void end();
    bool closed() const { return m_closed; }

    // --- Operations ---
    Q_INVOKABLE void join(const lumetra::Channel &channel) { joinChannel(channel, false); }
    // `fromPanel`: a failure goes to the error text; otherwise to leaveFailed().
    // `finished` runs once the leave is complete, with its failure if any.
    void leave(bool fromPanel = true, std::function<void(std::optional<QString>)> finished = {});
    Q_INVOKABLE void leaveFromPanel() { leave(true); }
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void toggleMicrophone();
    Q_INVOKABLE void toggleDeafen();
    Q_INVOKABLE void setVolume(const QString &identity, double percent);
    Q_INVOKABLE double volume(const QString &identity) const;
    Q_INVOKABLE void startAudio();
    // "microphone" or "audio"; anything else does nothing.
    Q_INVOKABLE void voiceToggle(const QString &action);

    // --- Push-to-talk ---
    Q_INVOKABLE void switchPushToTalk();
    void pushToTalkPress();
    void pushToTalkRelease();
    // Window key events, used only without a host. `autoRepeat` presses are ignored.
    // Returns true when the event was taken (its default action is suppressed).
    bool windowKeyPress(const QString &keyName, bool autoRepeat);
    void windowKeyRelease(const QString &keyName);
    void windowFocusLost();

    // --- Inputs from the settings view ---
    void setHotkeyRecording(bool recording);
    bool hotkeyRecording() const { return m_recording; }

    // --- State ---
    bool hasChannel() const { return m_channel.has_value(); }
    std::optional<Channel> currentChannel() const { return m_channel; }
    QString channelName() const { return m_channel ? m_channel->name : QString(); }
    QString channelId() const { return m_channel ? m_channel->id : QString(); }
    RoomConnectionState state() const { return m_state; }
    int stateValue() const { return int(m_state); }
    bool connected() const { return m_state == RoomConnectionState::Connected; }
    RoomConnectionQuality quality() const { return m_quality; }
    QList<VoiceParticipant> participants() const { return m_participants; }
    QStringList speakers() const { return m_speakers; }
    QString localIdentity() const { return m_localIdentity; }
    bool microphoneOn() const { return m_microphoneOn; }
    bool deafened() const { return m_deafened; }
    bool playbackBlocked() const { return m_playbackBlocked; }
    bool busy() const { return m_runner.busy(); }
    QString errorText() const { return m_errorText; }
    void setErrorText(const QString &text);
    bool pushToTalkOn() const { return m_pttOn; }
    bool holding() const { return m_holding; }
    bool keyBound() const { return m_keyBound; }
    QString hotkeyError() const { return m_hotkeyError; }
    QHash<QString, QString> registeredHotkeys() const { return m_registered; }
    bool hostPresent() const;
    // Push-to-talk and the voice hotkeys go through the desktop's global hotkeys;
    // without them push-to-talk is taken from the window's keys.
    bool globalKeys() const;
    double volumeMaximum() const { return m_volumes.maximum(); }
    bool rejoinPending() const { return m_rejoinPending; }
    int rejoinAttempts() const { return m_rejoinAttempts; }
    quint64 generation() const { return m_generation; }
    AudioDeviceState &devices() { return *m_devices; }
    Preferences &preferences() { return *m_services.preferences; }

    // Runs `body` as a session action (see the class comment); false when it was dropped.
    using Done = std::function<void(std::optional<Error>)>;
    bool runAction(std::function<void(Done)> body);

    // The user's text for a connect failure the engine describes (in its own words).
    static QString connectFailureText(const QString &engineError);

signals:
    void channelChanged();
    void stateChanged();
    void qualityChanged();
    void participantsChanged();
    void speakersChanged();
    void deafenedChanged();
    void playbackBlockedChanged();
    void busyChanged();
    void errorTextChanged();
    void pushToTalkChanged();
    void hotkeyErrorChanged();
    void volumesChanged();
    // A 401 from the service: the frame signs out.
    void sessionExpired();
    // leave(false) failed: the frame shows this.
    void leaveFailed(const QString &message);

private:
    void joinChannel(const Channel &channel, bool asRejoin);
    void afterToken(const Channel &channel, bool asRejoin, quint64 generation, const VoiceToken &token,
                    const Done &done);
    bool joinGivenUp(quint64 generation) const;
    void report(const Error &error);
    void setChannel(std::optional<Channel> channel);

    // Room events.
    void onState(RoomConnectionState state);
    void onConnected();
    void onConnectFailed(const QString &error);
    void onDisconnected(RoomDisconnectReason reason);
    void onRemoteAudio(const QString &identity, const QString &trackSid, bool subscribed);
    void rebuildParticipants();

    // Rejoin (1, 2, 4 s).
    void scheduleRejoin();
    void cancelRejoinTimer();

    // Microphone.
    void openMicrophone(bool muted, std::function<void(std::optional<Error>, bool published)> done);
    void restartCapture();
    // Capture failing or back: the microphone shows off with the failure while it fails,
    // and is on again afterwards if it was on.
    void onCaptureFailing();
    // Tries a failing capture again now; true when capture runs.
    bool retryCapture();
    void scheduleCaptureRetry();
    CaptureSettings captureSettings() const;
    void applyVolumes(const QString &identity = {});
    float gainFor(const QString &identity) const;

    // Tray.
    void syncTray();

    // Push-to-talk (VoiceHotkeys.cpp).
    std::optional<QString> switchPushToTalkOff(std::function<void(std::optional<QString>)> done = {});
    void applyPushToTalk();
    void finishMuteChange();

    // Global hotkeys (VoiceHotkeys.cpp).
    void syncHotkeys();
    void runHotkeySync(std::function<void()> finished);
    void onHotkey(const QString &accelerator, const QString &action, bool pressed);

    Services m_services;
    Room &m_room;
    VoiceMedia &m_media;
    VolumeMap m_volumes;
    std::unique_ptr<AudioDeviceState> m_devices;

    std::optional<Channel> m_channel;
    RoomConnectionState m_state = RoomConnectionState::Disconnected;
    RoomConnectionQuality m_quality = RoomConnectionQuality::Unknown;
    QList<VoiceParticipant> m_participants;
    QStringList m_speakers;
    QString m_localIdentity;
    TokenIdentity m_localToken;
    bool m_microphoneOn = false;
    bool m_deafened = false;
    bool m_playbackBlocked = false;
    QString m_errorText;
    ActionRunner m_runner;
    bool m_rejoinPending = false;
    int m_rejoinAttempts = 0;
    std::unique_ptr<Timer> m_rejoinTimer;
    quint64 m_generation = 0;
    bool m_leaving = false;
    bool m_closed = false;
    bool m_started = false;
    std::function<void(std::optional<QString>)> m_connectWaiter;
    // Capture failing: retried every second and on device changes.
    std::unique_ptr<Timer> m_captureRetryTimer;
    bool m_resumeMicrophone = false;

    // Tray state last sent (nothing is sent for the starting values).
    bool m_trayConnected = false, m_trayMicrophone = false, m_trayDeaf = false;

    // Push-to-talk.
    bool m_pttOn = false;
    bool m_keyBound = false;
    bool m_keyLatched = false;
    bool m_holding = false;
    std::unique_ptr<Timer> m_holdTimer;
    bool m_changePending = false;

    // Global hotkeys: accelerator -> action.
    QHash<QString, QString> m_registered;
    QString m_hotkeyError;
    bool m_recording = false;
    bool m_syncRunning = false;
    int m_syncQueued = 0;
};

} // namespace lumetra
