// Push-to-talk on F8 and the global voice hotkeys of the voice session.
#include "VoiceSession.h"

#include "Host.h"
#include "Preferences.h"

#include <QMetaObject>

namespace lumetra {

namespace {
const QString kHotkeyFailed = QStringLiteral("Не удалось обновить глобальные клавиши: ");
}

// ------------------------------------------------------------------ push-to-talk

void VoiceSession::switchPushToTalk()
{
    // The whole switch runs as one session action. done gets an Error, or nullopt once the
    // asynchronous steps finish.
    runAction([this](Done done) {
        // Already on: this turns it off, and a failed host unregister is reported as a platform
        // error.
        if (m_pttOn) {
            switchPushToTalkOff([done](std::optional<QString> failure) {
                done(failure ? std::optional<Error>(Error::platform(*failure)) : std::nullopt);
            });
            return;
        }
        // Push-to-talk is set on only after the track exists and any key is registered. If the
        // session disconnected, closed or began leaving meanwhile, it is switched straight off
        // again.
        auto switchOn = [this, done] {
            m_pttOn = true;
            emit pushToTalkChanged();
            if (!connected() || m_closed || m_leaving)
                switchPushToTalkOff();
            else
                m_devices->refresh();
            done(std::nullopt);
        };
        auto afterTrack = [this, done, switchOn] {
            rebuildParticipants();
            // Without global keys, windowKeyPress drives push-to-talk, so no host registration is
            // needed.
            if (!globalKeys()) {
                switchOn();
                return;
            }
            QPointer<VoiceSession> guard(this);
            m_services.host->registerHotkeys(
                {kPushToTalkKey},
                [guard](const HotkeyEvent &event) {
                    if (!guard)
                        return;
                    event.state == HotkeyEvent::State::Pressed ? guard->pushToTalkPress() : guard->pushToTalkRelease();
                },
                guardedReply(this, [this, done, switchOn](const HostResult<> &r) {
                    if (!r.ok()) {
                        done(Error::platform(r.error()));
                        return;
                    }
                    m_keyBound = true;
                    switchOn();
                }));
        };
        // An existing track is muted so push-to-talk starts closed. Otherwise the microphone is
        // opened, and an error or an unpublished track ends the action with push-to-talk left off.
        // An unpublished track with no error reports success.
        if (m_room.hasMicrophoneTrack()) {
            m_room.setMicrophoneMuted(true);
            afterTrack();
            return;
        }
        openMicrophone(true, [done, afterTrack](std::optional<Error> error, bool published) {
            if (error || !published) {
                done(error);
                return;
            }
            afterTrack();
        });
    });
}

void VoiceSession::pushToTalkPress()
{
    // Presses while latched are ignored, so a repeating key cannot restart the hold timer.
    if (!m_pttOn || !connected() || m_keyLatched)
        return;
    m_keyLatched = true;
    m_holding = true;
    emit pushToTalkChanged();
    applyPushToTalk();
    // Held past the limit: the microphone closes; the key stays latched until released.
    m_holdTimer = m_services.clock->start(kHoldLimitMs, false, [this] {
        m_holdTimer.reset();
        m_holding = false;
        emit pushToTalkChanged();
        applyPushToTalk();
    });
}

void VoiceSession::pushToTalkRelease()
{
    // Read before clearing, so the signal fires only if a hold or latch really ended.
    // applyPushToTalk runs either way.
    const bool changed = m_holding || m_keyLatched;
    m_keyLatched = false;
    m_holding = false;
    m_holdTimer.reset();
    if (changed)
        emit pushToTalkChanged();
    applyPushToTalk();
}

std::optional<QString> VoiceSession::switchPushToTalkOff(std::function<void(std::optional<QString>)> done)
{
    // Nothing is on or bound, so success is reported at once.
    if (!m_pttOn && !m_keyBound) {
        if (done)
            done(std::nullopt);
        return std::nullopt;
    }
    m_pttOn = false;
    emit pushToTalkChanged();
    // m_pttOn is already false, so the release makes applyPushToTalk close an open microphone.
    pushToTalkRelease();
    // Without a host, the binding is simply forgotten and success is reported synchronously.
    if (m_keyBound && hostPresent()) {
        m_keyBound = false;
        m_services.host->unregisterHotkeys({kPushToTalkKey}, guardedReply(this, [done](const HostResult<> &r) {
            if (done)
                done(r.ok() ? std::nullopt : std::optional<QString>(r.error()));
        }));
        return std::nullopt;
    }
    m_keyBound = false;
    if (done)
        done(std::nullopt);
    return std::nullopt;
}

void VoiceSession::applyPushToTalk()
{
    // Example: on, holding and connected gives wantOpen true. If the microphone is already
    // enabled, muted is false, which equals !wantOpen, so nothing changes.
    const bool wantOpen = m_pttOn && m_holding && connected();
    if (m_changePending || !m_room.hasMicrophoneTrack())
        return;
    const bool muted = !m_room.microphoneEnabled();
    if (muted == !wantOpen)
        return;
    // One change at a time: the room takes it now and it counts as done on the next
    // turn of the event loop; whatever was pressed or released meanwhile is applied then.
    m_changePending = true;
    m_room.setMicrophoneMuted(!wantOpen);
    QMetaObject::invokeMethod(this, &VoiceSession::finishMuteChange, Qt::QueuedConnection);
}

void VoiceSession::finishMuteChange()
{
    m_changePending = false;
    rebuildParticipants();
    applyPushToTalk();
}

bool VoiceSession::windowKeyPress(const QString &keyName, bool autoRepeat)
{
    // The key is consumed only when it is the push-to-talk key, push-to-talk is on and global keys
    // are off. An auto-repeat is consumed but does not press again.
    if (globalKeys() || keyName != kPushToTalkKey || !m_pttOn)
        return false;
    if (!autoRepeat)
        pushToTalkPress();
    return true;
}

void VoiceSession::windowKeyRelease(const QString &keyName)
{
    if (!globalKeys() && keyName == kPushToTalkKey)
        pushToTalkRelease();
}

void VoiceSession::windowFocusLost()
{
    // Losing focus counts as a release, since the window will not see the key come up.
    if (!globalKeys())
        pushToTalkRelease();
}

// ------------------------------------------------------------------ global hotkeys

void VoiceSession::setHotkeyRecording(bool recording)
{
    // Recording makes runHotkeySync want nothing, so every registration is dropped while a new key
    // is being recorded.
    if (m_recording == recording)
        return;
    m_recording = recording;
    syncHotkeys();
}

void VoiceSession::syncHotkeys()
{
    if (!globalKeys())
        return;
    // Runs never overlap; a run asked for while one is going starts after it (one run
    // is enough: it reads the state as it is then).
    if (m_syncRunning) {
        // A flag, not a count: any number of requests while running collapse into one extra run.
        m_syncQueued = 1;
        return;
    }
    m_syncRunning = true;
    runHotkeySync([this] {
        m_syncRunning = false;
        // std::exchange clears the flag before the rerun starts, so a request made during that run
        // queues again.
        if (std::exchange(m_syncQueued, 0))
            syncHotkeys();
    });
}

void VoiceSession::runHotkeySync(std::function<void()> finished)
{
    const Preferences &prefs = *m_services.preferences;
    QHash<QString, QString> wanted;
    // When closed, disconnected, with hotkeys off or while recording, nothing is wanted and the
    // run removes every registration. If both preferences name the same accelerator, the second
    // insert wins and only "audio" is wanted for it.
    if (!m_closed && connected() && prefs.voiceHotkeys() && !m_recording) {
        wanted.insert(prefs.microphoneHotkey(), QStringLiteral("microphone"));
        wanted.insert(prefs.audioHotkey(), QStringLiteral("audio"));
    }
    struct Run
    {
        QHash<QString, QString> wanted;
        QStringList toRemove;
        QStringList toAdd;
        QStringList failed;
        bool added = false;
        std::function<void()> finished;
        std::function<void()> step;
    };
    auto run = std::make_shared<Run>();
    run->wanted = wanted;
    run->finished = std::move(finished);
    // An accelerator is removed when it is unwanted or wanted for the other action. Registered
    // A→microphone with wanted A→audio is removed here and re-added as audio.
    for (auto it = m_registered.begin(); it != m_registered.end(); ++it)
        if (wanted.value(it.key()) != it.value())
            run->toRemove.append(it.key());
    QPointer<VoiceSession> guard(this);
    // step holds the run only weakly, so it does not own itself. The host reply lambdas hold
    // strong copies that keep the run alive between steps.
    run->step = [this, guard, weak = std::weak_ptr<Run>(run)] {
        auto run = weak.lock();
        if (!guard || !run)
            return;
        // One host call at a time: each reply records its result and calls step for the next
        // accelerator, and all removals finish before any addition.
        if (!run->toRemove.isEmpty()) {
            const QString accel = run->toRemove.takeFirst();
            m_services.host->unregisterHotkeys({accel}, [this, guard, run, accel](const HostResult<> &r) {
                if (!guard)
                    return;
                // A failed removal stays in m_registered and still differs from wanted, so the
                // next run tries it again.
                if (r.ok())
                    m_registered.remove(accel);
                else
                    run->failed.append(accel);
                run->step();
            });
            return;
        }
        // toAdd is built once, after the removals, so accelerators removed for a changed action
        // are missing from m_registered and get re-added.
        if (!run->added) {
            run->added = true;
            // Microphone first, then sound.
            for (const QString &action : {QStringLiteral("microphone"), QStringLiteral("audio")})
                for (auto it = run->wanted.begin(); it != run->wanted.end(); ++it)
                    if (it.value() == action && !m_registered.contains(it.key()))
                        run->toAdd.append(it.key());
        }
        if (!run->toAdd.isEmpty()) {
            const QString accel = run->toAdd.takeFirst();
            const QString action = run->wanted.value(accel);
            m_services.host->registerHotkeys(
                {accel},
                [guard, accel, action](const HotkeyEvent &event) {
                    if (guard)
                        guard->onHotkey(accel, action, event.state == HotkeyEvent::State::Pressed);
                },
                [this, guard, run, accel, action](const HostResult<> &r) {
                    if (!guard)
                        return;
                    if (r.ok())
                        m_registered.insert(accel, action);
                    else
                        run->failed.append(accel);
                    run->step();
                });
            return;
        }
        // A closed session publishes no error. The text is empty when every call succeeded;
        // otherwise it is the failure prefix followed by the failed accelerators, joined by
        // commas.
        if (!m_closed) {
            const QString text =
                run->failed.isEmpty() ? QString() : kHotkeyFailed + run->failed.join(QStringLiteral(", ")) + QLatin1Char('.');
            if (text != m_hotkeyError) {
                m_hotkeyError = text;
                emit hotkeyErrorChanged();
            }
        }
        auto finished = std::move(run->finished);
        finished();
    };
    run->step();
}

void VoiceSession::onHotkey(const QString &accelerator, const QString &action, bool pressed)
{
    // Only presses act, and not on a closed session or while recording.
    if (!pressed || m_closed || m_recording)
        return;
    const Preferences &prefs = *m_services.preferences;
    if (!prefs.voiceHotkeys())
        return;
    // The accelerator must still be the one set for this action. A registration left from a
    // since-changed preference does nothing until the sync removes it.
    const QString current = action == QLatin1String("microphone") ? prefs.microphoneHotkey() : prefs.audioHotkey();
    if (current == accelerator)
        voiceToggle(action);
}

} // namespace lumetra
