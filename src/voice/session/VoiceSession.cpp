/*
 * Runs one voice connection's life on top of Room and VoiceMedia. A join fetches a token, only
 * then leaves any old room and connects, and it completes through m_connectWaiter when the room
 * reports connected, failed or disconnected. User actions go through ActionRunner, so one runs at
 * a time and its error lands in the session's error line, while m_generation lets a leave abandon
 * a join still in flight. A disconnect for a server-side reason schedules up to three rejoins with
 * doubling delays. A failing microphone is muted, remembered for resuming and retried every
 * second; volumes and deafen become per-identity gains in VoiceMedia, and the state is mirrored to
 * the tray when a host is present.
 */
#include "VoiceSession.h"

#include "Host.h"
#include "Preferences.h"
#include "VoiceMedia.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace lumetra {

namespace {
Q_LOGGING_CATEGORY(lcSession, "lumetra.voice.session")
const QString kMicrophoneFailed = QStringLiteral("Не удалось открыть микрофон.");
// Handed to a join still waiting for its result when the room disconnects first.
const QString kConnectionClosed = QStringLiteral("Соединение с голосовым сервером закрыто.");
// The retry delay for failing capture is fixed rather than growing like the rejoin delay.
constexpr int kCaptureRetryMs = 1000;

} // namespace

// Maps raw engine error text to one of three user messages by keyword. Refusal is checked first,
// so "403 connection refused" yields the refused message rather than the unreachable one.
QString VoiceSession::connectFailureText(const QString &engineError)
{
    // The word boundaries keep status codes from matching inside longer numbers: "14013" contains
    // 401 but does not match.
    static const QRegularExpression refused(
        QStringLiteral(R"(\b(401|403)\b|unauthori[sz]ed|forbidden|permission|invalid token|token is expired|not allowed)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unreachable(
        QStringLiteral(R"(refused|unreachable|could not reach|timed? ?out|dns|resolve|no route|connection reset|os error|\bio error)"),
        QRegularExpression::CaseInsensitiveOption);
    if (engineError.contains(refused))
        return QStringLiteral("Голосовой сервер отклонил подключение.");
    if (engineError.contains(unreachable))
        return QStringLiteral("Голосовой сервер недоступен.");
    return QStringLiteral("Не удалось подключиться к голосовому каналу.");
}

namespace {

// These statuses stop rejoin attempts; any other failure, including one with no status, schedules
// another try.
bool endsRejoining(const Error &error)
{
    const auto status = error.status();
    return status && (*status == 401 || *status == 403 || *status == 404);
}

// Only these reasons start automatic rejoining; any other disconnect stays disconnected until the
// user acts.
bool rejoinReason(RoomDisconnectReason reason)
{
    return reason == RoomDisconnectReason::SignalClose || reason == RoomDisconnectReason::StateMismatch
           || reason == RoomDisconnectReason::ServerShutdown;
}
} // namespace

VoiceSession::VoiceSession(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_room(*services.room)
    , m_media(*services.media)
    // The project's own mixer is always there, so a volume may amplify up to 200 %.
    , m_volumes(services.store, 200.0)
{
    // Built in the body because it takes the session itself, once the other members exist.
    m_devices = std::make_unique<AudioDeviceState>(*this, m_media, *services.preferences, this);

    connect(&m_runner, &ActionRunner::busyChanged, this, &VoiceSession::busyChanged);
    connect(&m_room, &Room::connectionStateChanged, this, &VoiceSession::onState);
    connect(&m_room, &Room::connected, this, &VoiceSession::onConnected);
    connect(&m_room, &Room::connectFailed, this, &VoiceSession::onConnectFailed);
    connect(&m_room, &Room::disconnected, this, &VoiceSession::onDisconnected);
    // Each of these events rebuilds the list from the room; rebuildParticipants() compares before
    // emitting, so redundant events cost no signal.
    for (auto signal : {&Room::reconnected, &Room::localTrackPublished, &Room::localTrackUnpublished})
        connect(&m_room, signal, this, &VoiceSession::rebuildParticipants);
    for (auto signal : {&Room::participantConnected, &Room::participantDisconnected, &Room::participantChanged,
                        &Room::trackMuted, &Room::trackUnmuted})
        connect(&m_room, signal, this, &VoiceSession::rebuildParticipants);
    connect(&m_room, &Room::activeSpeakersChanged, this, [this](const QStringList &ids) {
        m_speakers = ids;
        emit speakersChanged();
    });
    connect(&m_room, &Room::connectionQualityChanged, this, [this](RoomConnectionQuality q, const QString &identity) {
        // Only the local participant's quality is shown, and a repeated value emits nothing.
        if (identity != m_room.localIdentity() || m_quality == q)
            return;
        m_quality = q;
        emit qualityChanged();
    });
    connect(&m_room, &Room::remoteAudioSubscribed, this,
            [this](const QString &identity, const QString &sid) { onRemoteAudio(identity, sid, true); });
    connect(&m_room, &Room::remoteAudioUnsubscribed, this,
            [this](const QString &identity, const QString &sid) { onRemoteAudio(identity, sid, false); });
    connect(&m_media, &VoiceMedia::captureFailingChanged, this, &VoiceSession::onCaptureFailing);
    // A new device list or a newly chosen input retries a failing capture; retryCapture() does
    // nothing to the device when capture is not failing.
    connect(&m_media, &VoiceMedia::devicesChanged, this, &VoiceSession::retryCapture);
    connect(m_devices.get(), &AudioDeviceState::inputChosen, this, &VoiceSession::retryCapture);
    connect(&m_media, &VoiceMedia::playbackBlockedChanged, this, [this] {
        // Changes are ignored while disconnected: onDisconnected() resets the flag to false, and
        // the next join sets it from startPlayback().
        if (!connected())
            return;
        const bool blocked = m_media.playbackBlocked();
        if (blocked != m_playbackBlocked) {
            m_playbackBlocked = blocked;
            emit playbackBlockedChanged();
        }
    });

    Preferences &prefs = *m_services.preferences;
    // Gain and noise strength update the running pipeline in place. Noise mode and echo
    // cancellation change the capture settings themselves, so they restart capture.
    connect(&prefs, &Preferences::microphoneGainChanged, this, [this] {
        if (auto *p = m_media.pipeline())
            p->levelUpdate();
    });
    connect(&prefs, &Preferences::noiseStrengthChanged, this, [this] {
        if (auto *p = m_media.pipeline())
            p->strengthUpdate();
    });
    connect(&prefs, &Preferences::noiseModeChanged, this, &VoiceSession::restartCapture);
    connect(&prefs, &Preferences::echoCancellationChanged, this, &VoiceSession::restartCapture);
    for (auto signal : {&Preferences::voiceHotkeysChanged, &Preferences::microphoneHotkeyChanged,
                        &Preferences::audioHotkeyChanged})
        connect(&prefs, signal, this, &VoiceSession::syncHotkeys);
}

VoiceSession::~VoiceSession()
{
    // The destructor tears down like end() unless that already ran.
    if (!m_closed)
        end();
}

bool VoiceSession::hostPresent() const
{
    return m_services.host && m_services.host->present();
}

bool VoiceSession::globalKeys() const
{
    return hostPresent() && m_services.host->globalHotkeys().available;
}

void VoiceSession::start()
{
    // Runs once, and never after end(). From here on, coming back online schedules a rejoin and
    // host toggles reach voiceToggle().
    if (m_started || m_closed)
        return;
    m_started = true;
    connect(m_services.reachability, &Reachability::cameOnline, this, &VoiceSession::scheduleRejoin);
    if (hostPresent())
        connect(m_services.host, &Host::voiceToggle, this, [this](VoiceToggle which) {
            voiceToggle(which == VoiceToggle::Microphone ? QStringLiteral("microphone") : QStringLiteral("audio"));
        });
}

void VoiceSession::end()
{
    if (m_closed)
        return;
    // m_closed makes end() final: actions, reports, tray updates and rejoins all check it. Timers
    // and outside signals are dropped first so nothing fires during teardown.
    m_closed = true;
    cancelRejoinTimer();
    m_captureRetryTimer.reset();
    disconnect(m_services.reachability, nullptr, this, nullptr);
    if (m_services.host)
        disconnect(m_services.host, &Host::voiceToggle, this, nullptr);
    // Runs with m_closed already set, so it sees the closed session.
    syncHotkeys();
    if (hostPresent())
        m_services.host->setTrayVoiceState(false, false, false, [](const HostResult<> &) {});
    m_trayConnected = m_trayMicrophone = m_trayDeaf = false;
    // With the channel gone and m_closed set, any rejoin that the coming disconnect would schedule
    // returns early.
    setChannel(std::nullopt);
    switchPushToTalkOff();
    m_room.disconnectFromRoom();
}

// ------------------------------------------------------------------ session actions

bool VoiceSession::runAction(std::function<void(Done)> body)
{
    // A closed session refuses actions and returns false.
    if (m_closed)
        return false;
    // The runner keeps busy and refuses a second action; failures go to the session's
    // own error line (which other sources write too).
    return m_runner.run(QStringLiteral("session"), [this, body = std::move(body)](QObject *, ActionRunner::Done done) {
        // Each action starts by clearing the error line.
        setErrorText(QString());
        // The guard drops a completion that arrives after the session is destroyed. Otherwise any
        // error is reported here, and the runner is told the action finished with no error, since
        // the session shows the error itself.
        body([this, guard = QPointer<VoiceSession>(this), done](std::optional<Error> error) {
            if (!guard)
                return;
            if (error)
                report(*error);
            done(std::nullopt);
        });
    });
}

void VoiceSession::report(const Error &error)
{
    if (m_closed)
        return;
    setErrorText(error.message());
    // An unauthorized error also emits sessionExpired, besides showing its message.
    if (error.isUnauthorized())
        emit sessionExpired();
}

void VoiceSession::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

void VoiceSession::setChannel(std::optional<Channel> channel)
{
    // channelChanged fires only when a channel appears, disappears or changes id; a channel with
    // the same id but other fields replaces the stored one silently.
    const bool same = channel.has_value() == m_channel.has_value() && (!channel || channel->id == m_channel->id);
    m_channel = std::move(channel);
    if (!same)
        emit channelChanged();
}

// ------------------------------------------------------------------ join / leave

bool VoiceSession::joinGivenUp(quint64 generation) const
{
    // Example: a join starts at generation 4 and a leave raises it to 5; when the token arrives, 4
    // != 5, so the join is abandoned.
    return m_closed || m_leaving || m_generation != generation;
}

void VoiceSession::reconnect()
{
    // Rejoins as a user join, which resets the rejoin counter.
    if (m_channel)
        joinChannel(*m_channel, false);
}

void VoiceSession::joinChannel(const Channel &channel, bool asRejoin)
{
    // Already connected to this channel: nothing to do. Any other case, including a failed join to
    // the same channel, joins again.
    if (connected() && m_channel && m_channel->id == channel.id)
        return;
    runAction([this, channel, asRejoin](Done done) {
        const quint64 generation = m_generation;
        // A user join resets rejoin state; a rejoin keeps its counter so attempts add up to the
        // limit.
        if (!asRejoin) {
            m_rejoinPending = false;
            m_rejoinAttempts = 0;
            cancelRejoinTimer();
        }
        // When fetching the token fails during a rejoin, the error decides whether to stop
        // rejoining or schedule the next attempt.
        m_services.tokens(channel.id, this, [=, this](const Result<VoiceToken> &answer) {
            if (!answer) {
                if (asRejoin) {
                    if (endsRejoining(answer.error()))
                        m_rejoinPending = false;
                    else
                        scheduleRejoin();
                }
                done(answer.error());
                return;
            }
            afterToken(channel, asRejoin, generation, answer.value(), done);
        });
    });
}

void VoiceSession::afterToken(const Channel &channel, bool asRejoin, quint64 generation, const VoiceToken &token,
                              const Done &done)
{
    // Checked again because the token fetch is asynchronous and a leave or end may have come in
    // between.
    if (joinGivenUp(generation)) {
        done(std::nullopt);
        return;
    }
    // Only now is the old connection left: a refused token keeps the user where they were.
    setChannel(std::nullopt);
    switchPushToTalkOff();
    m_room.disconnectFromRoom();
    // Checked again after the old connection is torn down; if the join was given up meanwhile, the
    // old room is already left and nothing new is connected.
    if (joinGivenUp(generation)) {
        done(std::nullopt);
        return;
    }
    setChannel(channel);
    // The local row's name and mega-admin mark come from this token, not from the room.
    m_localToken = identityFromToken(token.token);
    // The one pending join result, invoked at most once by onConnected(), onConnectFailed() or
    // onDisconnected(), each of which takes it out with std::exchange.
    m_connectWaiter = [this, asRejoin, generation, done](std::optional<QString> failure) {
        if (failure) {
            if (joinGivenUp(generation)) {
                done(std::nullopt);
                return;
            }
            if (asRejoin)
                scheduleRejoin();
            done(Error::platform(*failure));
            return;
        }
        // Connected, but the join was given up meanwhile: the new room is dropped again.
        if (joinGivenUp(generation)) {
            m_room.disconnectFromRoom();
            done(std::nullopt);
            return;
        }
        m_rejoinPending = false;
        m_rejoinAttempts = 0;
        // Playback is started per connection, and a blocked start is published to the UI.
        const bool blocked = !m_media.startPlayback();
        if (blocked != m_playbackBlocked) {
            m_playbackBlocked = blocked;
            emit playbackBlockedChanged();
        }
        m_devices->align();
        m_devices->refresh();
        done(std::nullopt);
    };
    // Connecting comes last so the waiter is in place before any result signal.
    m_room.connectToRoom(token.url, token.token);
}

void VoiceSession::leave(bool fromPanel, std::function<void(std::optional<QString>)> finished)
{
    // m_leaving holds only while this runs, so events fired during the teardown neither rejoin nor
    // open the microphone. The generation bump abandons any join still in flight.
    m_leaving = true;
    ++m_generation;
    m_rejoinPending = false;
    cancelRejoinTimer();
    setChannel(std::nullopt);
    switchPushToTalkOff([this, fromPanel, finished = std::move(finished),
                         guard = QPointer<VoiceSession>(this)](std::optional<QString> failure) {
        // A push-to-talk failure goes to the panel's error line for a panel leave and to
        // leaveFailed otherwise; finished gets the failure in both cases.
        if (guard && failure && !m_closed) {
            if (fromPanel)
                setErrorText(*failure);
            else
                emit leaveFailed(*failure);
        }
        if (finished)
            finished(failure);
    });
    m_room.disconnectFromRoom();
    m_leaving = false;
}

// ------------------------------------------------------------------ room events

void VoiceSession::onState(RoomConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
    // Leaving Connected in any way releases a held push-to-talk key.
    if (state != RoomConnectionState::Connected)
        pushToTalkRelease();
    syncTray();
    syncHotkeys();
}

void VoiceSession::onConnected()
{
    rebuildParticipants();
    // The waiter is taken out before it is called, so an event raised inside it cannot complete
    // the join twice.
    if (auto waiter = std::exchange(m_connectWaiter, nullptr))
        waiter(std::nullopt);
}

void VoiceSession::onConnectFailed(const QString &error)
{
    qCWarning(lcSession) << "connect failed:" << error;
    if (auto waiter = std::exchange(m_connectWaiter, nullptr))
        waiter(connectFailureText(error));
}

void VoiceSession::onDisconnected(RoomDisconnectReason reason)
{
    if (auto waiter = std::exchange(m_connectWaiter, nullptr))
        waiter(kConnectionClosed);
    qCInfo(lcSession) << "disconnected:" << reasonName(reason);
    // Every per-connection value is cleared, and each related signal is emitted regardless of
    // whether the value changed.
    m_resumeMicrophone = false;
    m_captureRetryTimer.reset();
    m_media.clearRemotes();
    m_media.closeCapture();
    m_media.stopPlayback();
    m_participants.clear();
    m_speakers.clear();
    m_microphoneOn = false;
    m_quality = RoomConnectionQuality::Unknown;
    m_playbackBlocked = false;
    emit participantsChanged();
    emit speakersChanged();
    emit qualityChanged();
    emit playbackBlockedChanged();
    switchPushToTalkOff([this, guard = QPointer<VoiceSession>(this)](std::optional<QString> failure) {
        if (guard && failure && !m_closed)
            setErrorText(*failure);
    });
    syncTray();
    // m_rejoinPending is what lets scheduleRejoin() go on, and it is set only for server-side
    // reasons.
    if (rejoinReason(reason)) {
        m_rejoinPending = true;
        scheduleRejoin();
    }
}

void VoiceSession::onRemoteAudio(const QString &identity, const QString &trackSid, bool subscribed)
{
    // Unsubscribing removes the track even after close. Subscribing is ignored when closed or when
    // the track is already routed, and a new track starts at the identity's current gain, 0 while
    // deafened.
    if (!subscribed) {
        m_media.removeRemote(trackSid);
        return;
    }
    if (m_closed || m_media.hasRemote(trackSid))
        return;
    m_media.addRemote(identity, trackSid, gainFor(identity));
}

void VoiceSession::rebuildParticipants()
{
    QList<VoiceParticipant> list;
    m_localIdentity = m_room.localIdentity();
    const bool connectedNow = m_room.connectionState() != RoomConnectionState::Disconnected;
    // The list stays empty unless the room is not disconnected and the local identity is known.
    // The user comes first, then remote participants in the room's order; a missing name falls
    // back to the identity, and muted means the microphone is disabled.
    if (connectedNow && !m_localIdentity.isEmpty()) {
        list.append({m_localIdentity, m_localToken.name.isEmpty() ? m_localIdentity : m_localToken.name,
                     m_localToken.megaAdmin, !m_room.microphoneEnabled()});
        for (const RemoteParticipantInfo &p : m_room.remoteParticipants())
            list.append({p.identity, p.name.isEmpty() ? p.identity : p.name,
                         p.metadata == QLatin1String("mega_admin"), !p.microphoneEnabled});
    }
    const bool micOn = connectedNow && m_room.microphoneEnabled();
    // Emits only on a real change. The tray is synced either way, and syncTray() compares its own
    // flags.
    if (list != m_participants || micOn != m_microphoneOn) {
        m_participants = list;
        m_microphoneOn = micOn;
        emit participantsChanged();
    }
    syncTray();
}

// ------------------------------------------------------------------ rejoin

void VoiceSession::scheduleRejoin()
{
    cancelRejoinTimer();
    // Cancelling first keeps a single rejoin timer. Going offline stops the chain; coming back
    // online calls this again through the reachability connection made in start().
    if (!m_rejoinPending || !m_channel || m_closed || m_leaving || m_rejoinAttempts >= 3
        || !m_services.reachability->online())
        return;
    // Delays double per attempt: 1000 << 0 is 1 s, then 2 s, then 4 s; after the third attempt
    // m_rejoinAttempts reaches 3 and scheduling stops.
    m_rejoinTimer = m_services.clock->start(1000 << m_rejoinAttempts, false, [this] {
        m_rejoinTimer.reset();
        if (!m_rejoinPending || !m_channel)
            return;
        // While another action runs, the timer is rearmed without counting an attempt, so the next
        // try waits the same delay.
        if (busy()) {
            scheduleRejoin();
            return;
        }
        ++m_rejoinAttempts;
        joinChannel(*m_channel, true);
    });
}

void VoiceSession::cancelRejoinTimer()
{
    m_rejoinTimer.reset();
}

// ------------------------------------------------------------------ microphone

CaptureSettings VoiceSession::captureSettings() const
{
    const Preferences &p = *m_services.preferences;
    return captureSettingsFor(p.echoCancellation(), noiseModeFromString(p.noiseMode()));
}

void VoiceSession::toggleMicrophone()
{
    runAction([this](Done done) {
        if (!connected()) {
            done(std::nullopt);
            return;
        }
        // The target is decided before push-to-talk is switched off, from the microphone state at
        // the time of the click.
        const bool want = !m_microphoneOn;
        switchPushToTalkOff([this, want, done, guard = QPointer<VoiceSession>(this)](std::optional<QString> pttError) {
            if (!guard)
                return;
            // Participants and devices are refreshed in every outcome; a push-to-talk failure is
            // reported only when nothing else failed.
            auto finish = [this, done, pttError](std::optional<Error> error) {
                rebuildParticipants();
                m_devices->refresh();
                if (!error && pttError)
                    error = Error::platform(*pttError);
                done(error);
            };
            // Turning on with a failing capture retries it first. If it still fails, the
            // microphone is marked to resume once capture recovers, and the action fails.
            if (want && m_media.captureFailing() && !retryCapture()) {
                m_resumeMicrophone = true;
                finish(Error::platform(kMicrophoneFailed));
                return;
            }
            if (!want)
                m_resumeMicrophone = false;
            // With no published track, opening and publishing it unmuted does the job; otherwise
            // the existing track is just unmuted or muted.
            if (want && !m_room.hasMicrophoneTrack()) {
                openMicrophone(false, [finish](std::optional<Error> error, bool) { finish(error); });
                return;
            }
            m_room.setMicrophoneMuted(!want);
            finish(std::nullopt);
        });
    });
}

void VoiceSession::openMicrophone(bool muted, std::function<void(std::optional<Error>, bool)> done)
{
    QString error;
    if (!m_media.openCapture(captureSettings(), m_devices->active(kAudioInput), &error)) {
        done(Error::platform(kMicrophoneFailed), false);
        return;
    }
    // If the connection went away while capture was opening, capture is closed again and the call
    // ends with no error.
    if (!connected() || m_leaving || m_closed) {
        m_media.closeCapture();
        done(std::nullopt, false);
        return;
    }
    // Ends with the first of: published, refused, the connection gone.
    auto finished = std::make_shared<bool>(false);
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto finish = [this, finished, connections, done](std::optional<Error> error, bool published) {
        if (std::exchange(*finished, true))
            return;
        for (const auto &c : *connections)
            disconnect(c);
        if (!published)
            m_media.closeCapture();
        done(error, published);
    };
    connections->append(connect(&m_room, &Room::localTrackPublished, this, [finish] { finish(std::nullopt, true); }));
    connections->append(connect(&m_room, &Room::microphonePublishFailed, this, [finish](const QString &e) {
        qCWarning(lcSession) << "microphone not published:" << e;
        finish(Error::platform(kMicrophoneFailed), false);
    }));
    connections->append(connect(&m_room, &Room::disconnected, this, [finish] { finish(std::nullopt, false); }));
    // Publishing comes after the handlers are connected, so even an immediate result is caught.
    m_room.publishMicrophone(muted);
}

void VoiceSession::restartCapture()
{
    // Restarts only a published, open capture on a live connection; otherwise the new settings are
    // used at the next openCapture().
    if (!connected() || !m_room.hasMicrophoneTrack() || !m_media.captureOpen())
        return;
    QString error;
    // A failed restart leaves capture failing: it is retried like a device that failed.
    m_media.restartCapture(captureSettings(), m_devices->active(kAudioInput), &error);
}

void VoiceSession::onCaptureFailing()
{
    if (m_closed)
        return;
    // When capture starts failing, an unmuted microphone not under push-to-talk is muted and
    // marked to resume, and retries start.
    if (m_media.captureFailing()) {
        setErrorText(kMicrophoneFailed);
        if (!m_pttOn && m_room.microphoneEnabled()) {
            m_resumeMicrophone = true;
            m_room.setMicrophoneMuted(true);
        }
        rebuildParticipants();
        scheduleCaptureRetry();
        return;
    }
    m_captureRetryTimer.reset();
    // On recovery only the microphone error is cleared, leaving any other error text in place; the
    // microphone is unmuted only if it was marked to resume and the session is still connected.
    if (m_errorText == kMicrophoneFailed)
        setErrorText(QString());
    if (std::exchange(m_resumeMicrophone, false) && !m_pttOn && connected())
        m_room.setMicrophoneMuted(false);
    rebuildParticipants();
}

bool VoiceSession::retryCapture()
{
    // When capture is not failing, this just reports whether it is open, without touching the
    // device.
    if (!m_media.captureFailing())
        return m_media.captureOpen();
    return m_media.retryCapture(m_devices->active(kAudioInput));
}

void VoiceSession::scheduleCaptureRetry()
{
    // Only one retry timer exists at a time. It rearms itself every second while capture keeps
    // failing and restores the error text only when the line is empty, so other errors are not
    // overwritten.
    if (m_captureRetryTimer || m_closed)
        return;
    m_captureRetryTimer = m_services.clock->start(kCaptureRetryMs, false, [this] {
        m_captureRetryTimer.reset();
        if (!retryCapture() && m_media.captureFailing()) {
            if (m_errorText.isEmpty())
                setErrorText(kMicrophoneFailed);
            scheduleCaptureRetry();
        }
    });
}

// ------------------------------------------------------------------ sound

float VoiceSession::gainFor(const QString &identity) const
{
    // Percent to linear gain: 150 % gives 1.5, the 200 % cap gives 2.0, and deafen gives 0 for
    // everyone.
    return m_deafened ? 0.0f : float(m_volumes.volume(identity) / 100.0);
}

void VoiceSession::applyVolumes(const QString &identity)
{
    // An empty identity means every identity that currently has remote tracks.
    if (!identity.isEmpty()) {
        m_media.setGain(identity, gainFor(identity));
        return;
    }
    for (const QString &id : m_media.remoteIdentities())
        m_media.setGain(id, gainFor(id));
}

void VoiceSession::toggleDeafen()
{
    // Deafen toggles only while connected; the new state is pushed as gains to every remote track.
    if (!connected())
        return;
    m_deafened = !m_deafened;
    emit deafenedChanged();
    applyVolumes();
    syncTray();
}

void VoiceSession::setVolume(const QString &identity, double percent)
{
    // The volume is stored first so gainFor() reads the new value, then applied to that identity's
    // tracks only.
    m_volumes.set(identity, percent);
    applyVolumes(identity);
    emit volumesChanged();
}

double VoiceSession::volume(const QString &identity) const
{
    return m_volumes.volume(identity);
}

void VoiceSession::startAudio()
{
    runAction([this](Done done) {
        // Retries starting playback as an action, for example after the output was blocked, and
        // publishes the new blocked state if it changed.
        const bool blocked = !m_media.startPlayback();
        if (blocked != m_playbackBlocked) {
            m_playbackBlocked = blocked;
            emit playbackBlockedChanged();
        }
        done(std::nullopt);
    });
}

void VoiceSession::voiceToggle(const QString &action)
{
    // Only "microphone" and "audio" do anything; any other action string is ignored.
    if (action == QLatin1String("microphone"))
        toggleMicrophone();
    else if (action == QLatin1String("audio"))
        toggleDeafen();
}

// ------------------------------------------------------------------ tray

void VoiceSession::syncTray()
{
    if (m_closed || !hostPresent())
        return;
    const bool c = connected(), mic = m_microphoneOn, deaf = m_deafened;
    // The host is called only when one of the three flags differs from what was last sent; a host
    // failure shows in the error line unless the session is closed.
    if (c == m_trayConnected && mic == m_trayMicrophone && deaf == m_trayDeaf)
        return;
    m_trayConnected = c;
    m_trayMicrophone = mic;
    m_trayDeaf = deaf;
    m_services.host->setTrayVoiceState(c, mic, deaf, guardedReply(this, [this](const HostResult<> &r) {
        if (!r.ok() && !m_closed)
            setErrorText(r.error());
    }));
}

} // namespace lumetra
