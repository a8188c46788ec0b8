#pragma once

// The worker side of LiveKitRoom; private to the room's implementation.

#include "CapturePool.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"

#include "ffi.pb.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

namespace lumetra {

namespace proto = livekit::proto;

// Everything the room holds in the engine, touched only on the voice worker.
class LiveKitRoom::Core : public EngineRoomListener, public std::enable_shared_from_this<Core> {
public:
    Core(LiveKitEngine &engine, LiveKitRoom *owner, std::shared_ptr<CapturePool> capture)
        : m_engine(engine)
        , m_owner(owner)
        , m_capture(std::move(capture))
    {
    }
    ~Core() override { teardown(); }

    std::atomic<RemoteAudioSink *> sink{nullptr};

    void connect(quint64 generation, const QString &url, const QString &token);
    void disconnect(quint64 generation);
    void publish(quint64 generation, bool muted);
    void setMuted(quint64 generation, bool muted);
    // The owner is going away: forget it and leave.
    void detach()
    {
        m_owner = nullptr;
        disconnect(m_generation + 1);
    }

    void onRoomEvent(EngineEvent &event) override;
    void onEngineFailure(const QString &message) override;

private:
    struct Publication {
        QString sid;
        proto::TrackKind kind = proto::KIND_UNKNOWN;
        proto::TrackSource source = proto::SOURCE_UNKNOWN;
        bool muted = false;
    };
    struct Participant {
        QString identity;
        QString name;
        QString metadata;
        std::vector<Publication> publications;
        bool microphoneEnabled() const
        {
            for (const auto &p : publications)
                if (p.kind == proto::KIND_AUDIO && p.source == proto::SOURCE_MICROPHONE && !p.muted)
                    return true;
            return false;
        }
    };
    struct Stream : EngineAudioListener {
        Core *core = nullptr;
        QString identity;
        QString trackSid;
        FfiHandle track;
        FfiHandle stream;
        void onAudioFrame(const int16_t *samples, int frames, int rate, int channels) override
        {
            if (RemoteAudioSink *target = core->sink.load(std::memory_order_acquire))
                target->onRemoteAudio(identity, trackSid, samples, frames, rate, channels);
        }
        void onAudioEnd() override {}
    };

    // Runs `fn` on the main thread on the owner, if this generation is still its own.
    template <typename Fn>
    void toOwner(Fn fn)
    {
        if (!m_owner)
            return;
        QPointer<LiveKitRoom> owner(m_owner);
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            m_owner,
            [owner, generation, fn = std::move(fn)]() mutable {
                if (owner && owner->m_generation == generation)
                    fn(*owner);
            },
            Qt::QueuedConnection);
    }

    void onConnectAnswer(quint64 generation, const EngineEventPtr &event);
    // Closes a room in the engine, keeping its handle until the engine confirms.
    void leave(FfiHandle room);
    void addParticipant(const proto::ParticipantInfo &info);
    Participant *participant(const QString &identity);
    QList<RemoteParticipantInfo> snapshot() const;
    void postParticipants();
    void subscribe(const QString &identity, FfiHandle track, const QString &sid);
    // `byEngine`: the engine unsubscribed the track and drops its handle itself.
    void unsubscribe(const QString &trackSid, bool byEngine);
    void dropLocalTrack();
    void teardown();
    void finish(RoomDisconnectReason reason);

    LiveKitEngine &m_engine;
    LiveKitRoom *m_owner;
    std::shared_ptr<CapturePool> m_capture;
    quint64 m_generation = 0;
    FfiHandle m_room;
    FfiHandle m_localParticipant;
    QString m_localIdentity;
    std::vector<Participant> m_participants;
    std::vector<std::unique_ptr<Stream>> m_streams;
    FfiHandle m_source;
    FfiHandle m_localTrack;
    bool m_publishing = false;
    bool m_finished = true;
};

} // namespace lumetra
