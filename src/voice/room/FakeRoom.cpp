/*
 * Implements the test double: operations record counters and arguments, and the simulate functions
 * update the fake's state, then emit the matching Room signal synchronously on the caller's
 * thread. Every state change passes through setState, which emits connectionStateChanged only when
 * the state really changes. The microphone goes from pending to published either inside
 * publishMicrophone or later through simulatePublished.
 */
#include "FakeRoom.h"

namespace lumetra {

void FakeRoom::connectToRoom(const QString &url, const QString &token)
{
    // Counted before the state check, so a call made while not disconnected still shows in
    // connectCalls but leaves lastUrl and lastToken unchanged.
    ++connectCalls;
    if (m_state != RoomConnectionState::Disconnected)
        return;
    lastUrl = url;
    lastToken = token;
    setState(RoomConnectionState::Connecting);
}

void FakeRoom::disconnectFromRoom()
{
    ++disconnectCalls;
    // When already disconnected nothing is emitted; otherwise it behaves like a server disconnect
    // with reason ClientInitiated.
    if (m_state == RoomConnectionState::Disconnected)
        return;
    simulateDisconnected(RoomDisconnectReason::ClientInitiated);
}

void FakeRoom::publishMicrophone(bool muted)
{
    ++publishCalls;
    lastPublishMuted = muted;
    if (m_state != RoomConnectionState::Connected) {
        emit microphonePublishFailed(QStringLiteral("not connected"));
        return;
    }
    // A second publish while one is pending or done is ignored without a signal; the muted flag is
    // not changed, though lastPublishMuted already was.
    if (m_micPublished || m_micPending)
        return;
    m_micMuted = muted;
    m_micPending = true;
    // The attempt is marked pending first and then undone, so a failure leaves the microphone
    // unpublished.
    if (!publishError.isEmpty()) {
        m_micPending = false;
        emit microphonePublishFailed(publishError);
        return;
    }
    if (autoPublish)
        simulatePublished();
}

void FakeRoom::setMicrophoneMuted(bool muted)
{
    // Only a change of a published track's state emits; muting an already muted track emits
    // nothing.
    if (!m_micPublished || m_micMuted == muted)
        return;
    m_micMuted = muted;
    muted ? emit trackMuted(m_localIdentity) : emit trackUnmuted(m_localIdentity);
}

bool FakeRoom::captureFrame(const int16_t *)
{
    if (!m_micPublished)
        return false;
    capturedFrames.fetch_add(1);
    return true;
}

void FakeRoom::simulateConnected(const QString &identity, const QList<RemoteParticipantInfo> &participants)
{
    m_localIdentity = identity;
    m_participants = participants;
    setState(RoomConnectionState::Connected);
    emit connected();
}

void FakeRoom::simulateConnectFailed(const QString &error)
{
    setState(RoomConnectionState::Disconnected);
    emit connectFailed(error);
}

void FakeRoom::simulateState(RoomConnectionState state)
{
    setState(state);
}

void FakeRoom::simulateDisconnected(RoomDisconnectReason reason)
{
    m_participants.clear();
    m_speakers.clear();
    m_quality = RoomConnectionQuality::Unknown;
    m_micPublished = m_micPending = m_micMuted = false;
    setState(RoomConnectionState::Disconnected);
    emit disconnected(reason);
}

void FakeRoom::simulatePublished()
{
    if (!m_micPending)
        return;
    m_micPending = false;
    m_micPublished = true;
    emit localTrackPublished();
}

void FakeRoom::simulateParticipantConnected(const RemoteParticipantInfo &participant)
{
    m_participants.append(participant);
    emit participantConnected(participant.identity);
}

void FakeRoom::simulateParticipantDisconnected(const QString &identity)
{
    m_participants.removeIf([&](const RemoteParticipantInfo &p) { return p.identity == identity; });
    emit participantDisconnected(identity);
}

void FakeRoom::simulateParticipantChanged(const RemoteParticipantInfo &participant)
{
    // An identity not in the list is not added, but participantChanged is still emitted.
    for (auto &p : m_participants)
        if (p.identity == participant.identity)
            p = participant;
    emit participantChanged(participant.identity);
}

void FakeRoom::simulateTrackMuted(const QString &identity, bool muted)
{
    // The local mute is stored only while its track is published; a remote identity not in the
    // list still gets the signal.
    if (identity == m_localIdentity) {
        if (!m_micPublished)
            return;
        m_micMuted = muted;
    } else {
        for (auto &p : m_participants)
            if (p.identity == identity)
                p.microphoneEnabled = !muted;
    }
    muted ? emit trackMuted(identity) : emit trackUnmuted(identity);
}

void FakeRoom::simulateActiveSpeakers(const QStringList &identities)
{
    m_speakers = identities;
    emit activeSpeakersChanged(identities);
}

void FakeRoom::simulateQuality(RoomConnectionQuality quality, const QString &identity)
{
    // Only the local identity's quality is kept for localConnectionQuality(); other identities
    // just emit.
    if (identity == m_localIdentity)
        m_quality = quality;
    emit connectionQualityChanged(quality, identity);
}

void FakeRoom::simulateRemoteAudio(const QString &identity, const QString &trackSid, bool subscribed)
{
    subscribed ? emit remoteAudioSubscribed(identity, trackSid) : emit remoteAudioUnsubscribed(identity, trackSid);
}

void FakeRoom::setState(RoomConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit connectionStateChanged(state);
}

} // namespace lumetra
