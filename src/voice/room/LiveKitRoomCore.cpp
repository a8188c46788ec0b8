/*
 * Worker half of the LiveKit room: Core runs on the voice worker and owns the engine handles of
 * the room, the local participant, the microphone source and track, and each remote audio stream,
 * and keeps its own participant list from the connect answer and later room events. Calls from the
 * main thread arrive posted with a generation; Core keeps the newest one and treats answers for
 * any other as stale. Results reach the LiveKitRoom through toOwner lambdas, participant lists as
 * whole snapshots. teardown drops the listeners and handles of the current connection, and finish
 * does that at most once per connection before telling the owner it ended.
 */
#include "LiveKitRoomCore.h"

#include "EngineMapping.h"

#include <QLoggingCategory>

// Only warnings and more severe messages are enabled by default for this category.
Q_LOGGING_CATEGORY(lcLiveKitRoom, "lumetra.livekit.room", QtWarningMsg)

namespace lumetra {

namespace {

// The engine's audio source queue (see publishing the microphone).
constexpr int kSourceQueueMs = 0;

QString utf8(const std::string &s)
{
    // The length is passed explicitly, so the text does not depend on a terminating null.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// An error text of the engine, fit to show.
QString engineError(const std::string &s)
{
    // Engine errors can quote the access token; redacting here keeps it out of every signal and
    // log line built from them.
    return redactEngineText(utf8(s));
}

} // namespace

void LiveKitRoom::Core::connect(quint64 generation, const QString &url, const QString &token)
{
    // Whatever is left of an earlier connection is cleared before this one's state is set.
    teardown();
    m_generation = generation;
    // Reopens finish() for this connection; it was closed when the last one ended.
    m_finished = false;
    const uint64_t asyncId = m_engine.nextAsyncId();
    proto::FfiRequest request;
    auto *connect = request.mutable_connect();
    connect->set_url(url.toStdString());
    connect->set_token(token.toStdString());
    // The answer comes later as a callback event with this id, handled by the handler registered
    // below.
    connect->set_request_async_id(asyncId);
    auto *options = connect->mutable_options();
    // With auto_subscribe the engine subscribes to remote tracks itself; they arrive as
    // TrackSubscribed events.
    options->set_auto_subscribe(true);
    options->set_adaptive_stream(false);
    options->set_dynacast(false);

    // Weak, so a handler that runs after this core is gone does nothing and the answer's handles
    // drop with the event.
    std::weak_ptr<Core> weak = weak_from_this();
    m_engine.expect(asyncId, [weak, generation](EngineEventPtr event) {
        if (auto self = weak.lock())
            self->onConnectAnswer(generation, event);
    });
    QString error;
    proto::FfiResponse response;
    // When the request cannot be sent no answer will come, so the failure is reported here.
    if (!m_engine.request(request, &response, nullptr, &error)) {
        toOwner([error](LiveKitRoom &room) {
            room.setState(RoomConnectionState::Disconnected);
            emit room.connectFailed(error);
        });
        // Closes the connection so a later finish() posts no second end.
        m_finished = true;
    }
}

void LiveKitRoom::Core::onConnectAnswer(quint64 generation, const EngineEventPtr &event)
{
    // A null event is the shutdown case of expect(); there is nothing to take or leave.
    if (!event)
        return;
    const auto &answer = event->message->connect();
    // Stale when a newer connect or disconnect changed m_generation, or the owner detached.
    // Example: connect 1 is pending, the user disconnects with 2, then answer 1 arrives and its
    // room is left.
    if (generation != m_generation || !m_owner) {
        // A connect that was abandoned meanwhile: leave that room again.
        if (answer.has_result()) {
            // Taken so the room handle outlives the event until leave's disconnect is answered.
            FfiHandle room = event->handles.take(answer.result().room().handle().id());
            // The engine holds the room's events, its closing included, until we are ready.
            proto::FfiRequest ready;
            ready.mutable_ready_for_room_event()->set_room_handle(room.id());
            m_engine.request(ready, nullptr);
            leave(std::move(room));
        }
        return;
    }
    if (answer.has_error() || !answer.has_result()) {
        // A fallback text when the answer carries neither an error nor a result.
        const QString error = answer.has_error() ? engineError(answer.error()) : QStringLiteral("connect failed");
        m_finished = true;
        toOwner([error](LiveKitRoom &room) {
            room.setState(RoomConnectionState::Disconnected);
            emit room.connectFailed(error);
        });
        return;
    }
    const auto &result = answer.result();
    // Taken so these handles outlive the event; everything else the answer handed over drops with
    // it.
    m_room = event->handles.take(result.room().handle().id());
    m_localParticipant = event->handles.take(result.local_participant().handle().id());
    m_localIdentity = utf8(result.local_participant().info().identity());
    m_participants.clear();
    // Participants already in the room, with their published tracks, fill the list.
    for (const auto &entry : result.participants()) {
        addParticipant(entry.participant().info());
        Participant &p = m_participants.back();
        for (const auto &publication : entry.publications()) {
            const auto &info = publication.info();
            p.publications.push_back({utf8(info.sid()), info.kind(), info.source(), info.muted()});
        }
    }
    // Registered before the ready request, so no event the engine releases afterwards is missed.
    m_engine.addRoomListener(m_room.id(), this);
    const QString identity = m_localIdentity;
    const QList<RemoteParticipantInfo> participants = snapshot();
    // The owner learns of the connection before any room event is released by the ready request
    // below.
    toOwner([identity, participants](LiveKitRoom &room) { room.applyConnected(identity, participants); });

    // The engine holds the room's events back until we are ready for them.
    proto::FfiRequest ready;
    ready.mutable_ready_for_room_event()->set_room_handle(m_room.id());
    m_engine.request(ready, nullptr);
}

void LiveKitRoom::Core::disconnect(quint64 generation)
{
    // Adopting the new generation makes pending connect and publish answers of the old one stale.
    m_generation = generation;
    // Empty while connect is unanswered; that room is then left by onConnectAnswer's stale branch.
    if (m_room) {
        m_engine.removeRoomListener(m_room.id());
        leave(std::move(m_room));
    }
    teardown();
    // Closed so no later room event posts a second end; the owner already ended the connection
    // itself.
    m_finished = true;
}

void LiveKitRoom::Core::leave(FfiHandle room)
{
    proto::FfiRequest request;
    request.mutable_disconnect()->set_room_handle(room.id());
    request.mutable_disconnect()->set_reason(proto::CLIENT_INITIATED);
    const uint64_t asyncId = m_engine.nextAsyncId();
    request.mutable_disconnect()->set_request_async_id(asyncId);
    // The room handle stays alive until the engine has closed the room.
    auto keep = std::make_shared<FfiHandle>(std::move(room));
    // The handler ignores the answer; capturing keep holds the handle until the engine answers, or
    // until shutdown runs waiting handlers with null.
    m_engine.expect(asyncId, [keep](EngineEventPtr) {});
    // A request that cannot be sent gets no answer, so the handle is dropped at once instead.
    if (!m_engine.request(request, nullptr))
        keep->reset();
}

void LiveKitRoom::Core::publish(quint64 generation, bool muted)
{
    // Logs and clears the owner's m_micPublishing, so the main thread can try again.
    auto fail = [this](const QString &error) {
        qCWarning(lcLiveKitRoom).noquote() << "microphone not published:" << error;
        toOwner([error](LiveKitRoom &room) {
            room.m_micPublishing = false;
            emit room.microphonePublishFailed(error);
        });
    };
    // Covers a publish posted for a connection that has since ended or not been answered yet.
    if (generation != m_generation || !m_room || !m_localParticipant)
        return fail(QStringLiteral("not connected"));
    // A track exists or a publish is in flight; nothing more is done.
    if (m_localTrack || m_publishing)
        return;

    QString error;
    proto::FfiRequest request;
    auto *source = request.mutable_new_audio_source();
    source->set_type(proto::AUDIO_SOURCE_NATIVE);
    // Same rate as the captured frames, mono.
    source->set_sample_rate(Room::kCaptureRate);
    source->set_num_channels(1);
    // No queue in the engine's source: each 10 ms frame goes to the encoder as it is
    // captured. The microphone is paced by the device already, and a queue only ever
    // fills by the bursts a busy machine makes, then keeps that delay (about 10 ms more
    // measured by bench/voice with 10 to 100 ms of queue).
    source->set_queue_size_ms(kSourceQueueMs);
    // The project's own chain cleans the microphone; the engine's must not touch it.
    source->mutable_options()->set_echo_cancellation(false);
    source->mutable_options()->set_noise_suppression(false);
    source->mutable_options()->set_auto_gain_control(false);
    proto::FfiResponse response;
    OwnedHandles handles;
    if (!m_engine.request(request, &response, &handles, &error))
        return fail(error);
    // Moved out of the answer's handles so it stays alive past this request.
    FfiHandle sourceHandle = handles.take(response.new_audio_source().source().handle().id());
    // Empty when the answer did not carry the id.
    if (!sourceHandle)
        return fail(QStringLiteral("no audio source"));

    request.Clear();
    request.mutable_create_audio_track()->set_name("microphone");
    request.mutable_create_audio_track()->set_source_handle(sourceHandle.id());
    if (!m_engine.request(request, &response, &handles, &error))
        return fail(error);
    FfiHandle track = handles.take(response.create_audio_track().track().handle().id());
    if (!track)
        return fail(QStringLiteral("no audio track"));

    // Muting before publishing makes the track start muted; the owner later takes the muted flag
    // from the publication.
    if (muted) {
        request.Clear();
        request.mutable_local_track_mute()->set_track_handle(track.id());
        request.mutable_local_track_mute()->set_mute(true);
        m_engine.request(request, nullptr);
    }

    const uint64_t asyncId = m_engine.nextAsyncId();
    request.Clear();
    auto *publish = request.mutable_publish_track();
    publish->set_local_participant_handle(m_localParticipant.id());
    publish->set_track_handle(track.id());
    publish->set_request_async_id(asyncId);
    publish->mutable_options()->set_source(proto::SOURCE_MICROPHONE);
    publish->mutable_options()->set_dtx(true);
    publish->mutable_options()->set_red(true);

    // Stored before the request so source and track stay alive while the publish is pending;
    // dropLocalTrack releases them on failure.
    m_source = std::move(sourceHandle);
    m_localTrack = std::move(track);
    m_publishing = true;
    std::weak_ptr<Core> weak = weak_from_this();
    m_engine.expect(asyncId, [weak, generation, fail](EngineEventPtr event) {
        auto self = weak.lock();
        // Core gone, shutdown, or an answer for another generation: nothing is done.
        if (!self || !event || generation != self->m_generation)
            return;
        self->m_publishing = false;
        const auto &answer = event->message->publish_track();
        if (answer.has_error() || !answer.has_publication()) {
            self->dropLocalTrack();
            fail(answer.has_error() ? engineError(answer.error()) : QStringLiteral("publish failed"));
            return;
        }
        // Only once the engine confirms the publication does the capture pool get the source id.
        self->m_capture->setSource(self->m_source.id());
        const bool muted = answer.publication().info().muted();
        self->toOwner([muted](LiveKitRoom &room) {
            room.m_micPublishing = false;
            room.m_micPublished = true;
            room.m_micMuted = muted;
            emit room.localTrackPublished();
        });
    });
    // A request that cannot be sent gets no answer, so the track is undone and the failure
    // reported here.
    if (!m_engine.request(request, nullptr, nullptr, &error)) {
        m_publishing = false;
        dropLocalTrack();
        fail(error);
    }
}

void LiveKitRoom::Core::setMuted(quint64 generation, bool muted)
{
    // A stale call or one without a local track is ignored; the engine's answer is not checked.
    if (generation != m_generation || !m_localTrack)
        return;
    proto::FfiRequest request;
    request.mutable_local_track_mute()->set_track_handle(m_localTrack.id());
    request.mutable_local_track_mute()->set_mute(muted);
    m_engine.request(request, nullptr);
}

void LiveKitRoom::Core::addParticipant(const proto::ParticipantInfo &info)
{
    const QString identity = utf8(info.identity());
    // Merges by identity: an existing entry gets new name and metadata and keeps its publications.
    if (Participant *existing = participant(identity)) {
        existing->name = utf8(info.name());
        existing->metadata = utf8(info.metadata());
        return;
    }
    m_participants.push_back({identity, utf8(info.name()), utf8(info.metadata()), {}});
}

LiveKitRoom::Core::Participant *LiveKitRoom::Core::participant(const QString &identity)
{
    // Linear search; the first entry with this identity wins.
    for (auto &p : m_participants)
        if (p.identity == identity)
            return &p;
    return nullptr;
}

QList<RemoteParticipantInfo> LiveKitRoom::Core::snapshot() const
{
    QList<RemoteParticipantInfo> out;
    out.reserve(qsizetype(m_participants.size()));
    for (const auto &p : m_participants)
        out.append({p.identity, p.name, p.metadata, p.microphoneEnabled()});
    return out;
}

void LiveKitRoom::Core::postParticipants()
{
    const QList<RemoteParticipantInfo> participants = snapshot();
    // The whole list is copied into the lambda, so the owner never reads worker state.
    toOwner([participants](LiveKitRoom &room) { room.applyParticipants(participants); });
}

void LiveKitRoom::Core::subscribe(const QString &identity, FfiHandle track, const QString &sid)
{
    proto::FfiRequest request;
    auto *stream = request.mutable_new_audio_stream();
    stream->set_track_handle(track.id());
    // A native stream at the capture rate, mono; its frames reach the Stream entry registered
    // below.
    stream->set_type(proto::AUDIO_STREAM_NATIVE);
    stream->set_sample_rate(Room::kCaptureRate);
    stream->set_num_channels(1);
    proto::FfiResponse response;
    OwnedHandles handles;
    QString error;
    // On failure the track handle passed in goes out of scope with this call.
    if (!m_engine.request(request, &response, &handles, &error)) {
        qCWarning(lcLiveKitRoom).noquote() << "no audio stream for" << identity << error;
        return;
    }
    auto entry = std::make_unique<Stream>();
    entry->core = this;
    entry->identity = identity;
    entry->trackSid = sid;
    entry->track = std::move(track);
    entry->stream = handles.take(response.new_audio_stream().stream().handle().id());
    // Without a stream handle the entry, its track handle included, is discarded.
    if (!entry->stream)
        return;
    // The raw pointer is registered; the unique_ptr in m_streams keeps it alive, and unsubscribe
    // and teardown remove the listener before erasing.
    m_engine.addAudioListener(entry->stream.id(), entry.get());
    m_streams.push_back(std::move(entry));
    toOwner([identity, sid](LiveKitRoom &room) { emit room.remoteAudioSubscribed(identity, sid); });
}

void LiveKitRoom::Core::unsubscribe(const QString &trackSid, bool byEngine)
{
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        if ((*it)->trackSid != trackSid)
            continue;
        m_engine.removeAudioListener((*it)->stream.id());
        // byEngine is true only for the engine's TrackUnsubscribed event.
        if (byEngine)
            (*it)->track.release();
        const QString identity = (*it)->identity;
        m_streams.erase(it);
        toOwner([identity, trackSid](LiveKitRoom &room) { emit room.remoteAudioUnsubscribed(identity, trackSid); });
        // Only the first stream with this sid is removed.
        return;
    }
}

void LiveKitRoom::Core::dropLocalTrack()
{
    // The pool stops using the source before its handles are dropped.
    m_capture->setSource(0);
    m_localTrack.reset();
    m_source.reset();
    m_publishing = false;
}

void LiveKitRoom::Core::teardown()
{
    // Listeners go before the entries they point at are destroyed.
    for (auto &stream : m_streams)
        m_engine.removeAudioListener(stream->stream.id());
    m_streams.clear();
    dropLocalTrack();
    if (m_room)
        m_engine.removeRoomListener(m_room.id());
    m_room.reset();
    m_localParticipant.reset();
    m_participants.clear();
    m_localIdentity.clear();
}

void LiveKitRoom::Core::finish(RoomDisconnectReason reason)
{
    // Guards against a second end, e.g. a Disconnected event followed by Eos.
    if (m_finished)
        return;
    m_finished = true;
    teardown();
    toOwner([reason](LiveKitRoom &room) { room.endConnection(reason); });
}

void LiveKitRoom::Core::onEngineFailure(const QString &message)
{
    qCWarning(lcLiveKitRoom).noquote() << "engine failure:" << message;
    // An engine failure ends the connection with an unknown reason.
    finish(RoomDisconnectReason::Unknown);
}

void LiveKitRoom::Core::onRoomEvent(EngineEvent &event)
{
    const auto &e = event.message->room_event();
    switch (e.message_case()) {
    case proto::RoomEvent::kConnectionStateChanged: {
        const RoomConnectionState state = mapState(e.connection_state_changed().state());
        if (state == RoomConnectionState::Disconnected)
            return; // the Disconnected event that follows carries the reason
        toOwner([state](LiveKitRoom &room) { room.setState(state); });
        return;
    }
    // setState emits nothing if a state change already set Reconnecting; reconnecting() is emitted
    // either way.
    case proto::RoomEvent::kReconnecting:
        toOwner([](LiveKitRoom &room) {
            room.setState(RoomConnectionState::Reconnecting);
            emit room.reconnecting();
        });
        return;
    case proto::RoomEvent::kReconnected:
        toOwner([](LiveKitRoom &room) {
            room.setState(RoomConnectionState::Connected);
            emit room.reconnected();
        });
        return;
    case proto::RoomEvent::kDisconnected:
        finish(mapReason(e.disconnected().reason()));
        return;
    // End of the room's event stream; the connection ends with an unknown reason unless already
    // finished.
    case proto::RoomEvent::kEos:
        finish(RoomDisconnectReason::Unknown);
        return;
    case proto::RoomEvent::kParticipantConnected: {
        // addParticipant updates an existing entry, so a repeated event adds no duplicate.
        addParticipant(e.participant_connected().info().info());
        const QString identity = utf8(e.participant_connected().info().info().identity());
        postParticipants();
        toOwner([identity](LiveKitRoom &room) { emit room.participantConnected(identity); });
        return;
    }
    case proto::RoomEvent::kParticipantDisconnected: {
        const QString identity = utf8(e.participant_disconnected().participant_identity());
        // Sids are collected first, because unsubscribe erases from m_streams.
        std::vector<QString> sids;
        for (const auto &stream : m_streams)
            if (stream->identity == identity)
                sids.push_back(stream->trackSid);
        for (const auto &sid : sids)
            unsubscribe(sid, false);
        std::erase_if(m_participants, [&](const Participant &p) { return p.identity == identity; });
        postParticipants();
        toOwner([identity](LiveKitRoom &room) { emit room.participantDisconnected(identity); });
        return;
    }
    case proto::RoomEvent::kParticipantsUpdated:
        // Only known participants are updated; unknown identities are skipped and no
        // per-participant signal is sent.
        for (const auto &info : e.participants_updated().participants()) {
            if (Participant *p = participant(utf8(info.identity()))) {
                p->name = utf8(info.name());
                p->metadata = utf8(info.metadata());
            }
        }
        postParticipants();
        return;
    case proto::RoomEvent::kParticipantNameChanged:
    case proto::RoomEvent::kParticipantMetadataChanged: {
        // One case serves both events; has_participant_name_changed picks which.
        const bool isName = e.has_participant_name_changed();
        const QString identity = utf8(isName ? e.participant_name_changed().participant_identity()
                                             : e.participant_metadata_changed().participant_identity());
        if (Participant *p = participant(identity)) {
            if (isName)
                p->name = utf8(e.participant_name_changed().name());
            else
                p->metadata = utf8(e.participant_metadata_changed().metadata());
            postParticipants();
            toOwner([identity](LiveKitRoom &room) { emit room.participantChanged(identity); });
        }
        return;
    }
    case proto::RoomEvent::kTrackPublished: {
        const QString identity = utf8(e.track_published().participant_identity());
        const auto &info = e.track_published().publication().info();
        if (Participant *p = participant(identity)) {
            // Replaces an earlier publication with the same sid, so a republish does not appear
            // twice.
            std::erase_if(p->publications, [&](const Publication &x) { return x.sid == utf8(info.sid()); });
            p->publications.push_back({utf8(info.sid()), info.kind(), info.source(), info.muted()});
            postParticipants();
            toOwner([identity](LiveKitRoom &room) { emit room.participantChanged(identity); });
        }
        return;
    }
    case proto::RoomEvent::kTrackUnpublished: {
        const QString identity = utf8(e.track_unpublished().participant_identity());
        const QString sid = utf8(e.track_unpublished().publication_sid());
        if (Participant *p = participant(identity)) {
            std::erase_if(p->publications, [&](const Publication &x) { return x.sid == sid; });
            postParticipants();
            toOwner([identity](LiveKitRoom &room) { emit room.participantChanged(identity); });
        }
        return;
    }
    case proto::RoomEvent::kTrackSubscribed: {
        const auto &track = e.track_subscribed().track();
        if (track.info().kind() != proto::KIND_AUDIO)
            return; // its handle drops with the event
        // take() moves the handle out so the stream can keep it after the event is dropped.
        subscribe(utf8(e.track_subscribed().participant_identity()), event.handles.take(track.handle().id()),
                  utf8(track.info().sid()));
        return;
    }
    case proto::RoomEvent::kTrackUnsubscribed:
        unsubscribe(utf8(e.track_unsubscribed().track_sid()), true);
        return;
    case proto::RoomEvent::kTrackMuted:
    case proto::RoomEvent::kTrackUnmuted: {
        const bool muted = e.has_track_muted();
        const QString identity =
            utf8(muted ? e.track_muted().participant_identity() : e.track_unmuted().participant_identity());
        const QString sid = utf8(muted ? e.track_muted().track_sid() : e.track_unmuted().track_sid());
        // The local participant is not in m_participants; only the owner's flag changes, and only
        // while it has a published microphone.
        if (identity == m_localIdentity) {
            toOwner([identity, muted](LiveKitRoom &room) {
                if (!room.m_micPublished)
                    return;
                room.m_micMuted = muted;
                muted ? emit room.trackMuted(identity) : emit room.trackUnmuted(identity);
            });
            return;
        }
        if (Participant *p = participant(identity)) {
            for (auto &publication : p->publications)
                if (publication.sid == sid)
                    publication.muted = muted;
            postParticipants();
            toOwner([identity, muted](LiveKitRoom &room) {
                muted ? emit room.trackMuted(identity) : emit room.trackUnmuted(identity);
            });
        }
        return;
    }
    case proto::RoomEvent::kLocalTrackUnpublished:
        toOwner([](LiveKitRoom &room) {
            if (!room.m_micPublished)
                return;
            room.m_micPublished = false;
            room.m_micMuted = false;
            emit room.localTrackUnpublished();
        });
        // The engine unpublished the local track; dropLocalTrack also stops the capture pool's
        // source.
        dropLocalTrack();
        return;
    case proto::RoomEvent::kActiveSpeakersChanged: {
        QStringList speakers;
        for (const auto &identity : e.active_speakers_changed().participant_identities())
            speakers << utf8(identity);
        toOwner([speakers](LiveKitRoom &room) {
            room.m_speakers = speakers;
            emit room.activeSpeakersChanged(speakers);
        });
        return;
    }
    case proto::RoomEvent::kConnectionQualityChanged: {
        const QString identity = utf8(e.connection_quality_changed().participant_identity());
        const RoomConnectionQuality quality = mapQuality(e.connection_quality_changed().quality());
        // m_quality tracks the local participant only, while the signal is sent for every
        // participant.
        const bool local = identity == m_localIdentity;
        toOwner([identity, quality, local](LiveKitRoom &room) {
            if (local)
                room.m_quality = quality;
            emit room.connectionQualityChanged(quality, identity);
        });
        return;
    }
    default:
        return; // whatever else the room reports is not used; its handles drop with it
    }
}

} // namespace lumetra
