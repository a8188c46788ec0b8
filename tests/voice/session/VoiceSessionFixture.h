/*
 * Builds a VoiceSession whose every outside event is driven by hand. FakeRoom plays the server,
 * TokenDesk holds token requests, VirtualClock drives timers and ManualReachability stands for the
 * network, next to an in-memory store and the real audio engine over static devices and file
 * streams. The constructor builds the store contents, preferences, media and session in that order
 * and starts the session. connect() then takes a join through a token answer and a simulated
 * connect, and settle() pumps events so queued replies arrive.
 */
#pragma once
// A voice session on FakeRoom, FakeHost, an in-memory store, a hand-driven token source,
// timers on a virtual clock, and the real audio engine on the file backend.

#include "FakeHost.h"
#include "FakeRoom.h"
#include "KeyValueStore.h"
#include "Preferences.h"
#include "VoiceMedia.h"
#include "VoiceSession.h"
#include "audio_runtime.h"
#include "virtualclock.h"

#include <QTest>

#include <memory>

namespace lumetra::test {

// Token requests wait until the test answers them.
struct TokenDesk
{
    struct Request
    {
        QString channelId;
        Callback<VoiceToken> done;
    };
    // answered counts how many of the oldest requests have been served, so answer and fail always
    // take the oldest one still waiting.
    QList<Request> requests;
    int answered = 0;

    VoiceTokenSource source()
    {
        // The source captures this, so the desk has to outlive the session; members are destroyed
        // in reverse order, so the session goes first.
        return [this](const QString &id, const QObject *context, Callback<VoiceToken> done) {
            requests.append({id, guarded(context, std::move(done))});
        };
    }
    int waiting() const { return int(requests.size()) - answered; }
    QString lastChannel() const { return requests.isEmpty() ? QString() : requests.last().channelId; }
    // Requires waiting() > 0, or the index runs past the list. The callback is copied out first,
    // so a reply that makes a new request and grows the list does not touch the entry being run.
    void answer(const QString &token)
    {
        auto done = requests[answered++].done;
        done(VoiceToken{QStringLiteral("ws://127.0.0.1:1"), token});
    }
    void fail(int status, const QString &message)
    {
        auto done = requests[answered++].done;
        done(Error::api(status, message));
    }
};

inline Channel voiceChannel(const QString &id, const QString &name)
{
    Channel c;
    c.id = id;
    c.name = name;
    c.kind = ChannelKind::Voice;
    return c;
}

struct SessionFixture
{
    explicit SessionFixture(bool hostPresent = true, QByteArray storedVolumes = {})
        : host(hostPresent)
    {
        // Written before preferences and the session are built, so the saved volumes are already
        // there when they first read the store.
        if (!storedVolumes.isEmpty())
            store.values.insert(QStringLiteral("lumetra.volumes.v1"), storedVolumes);
        preferences = std::make_unique<Preferences>(&store);
        media = std::make_unique<VoiceMedia>(
            room,
            [this] {
                // Offers a default and a USB input, plus a default and an unnamed output.
                auto list = std::make_unique<StaticAudioDevices>(QList<AudioDeviceInfo>{
                    {kAudioInput, kDefaultDevice, QStringLiteral("Default")},
                    {kAudioInput, QStringLiteral("mic-1"), QStringLiteral("USB")},
                    {kAudioOutput, kDefaultDevice, QStringLiteral("Default")},
                    {kAudioOutput, QStringLiteral("out-1"), QString()}});
                // Raw pointers are kept before ownership moves into the AudioEngine, so tests can
                // reach the devices and streams while the engine lives.
                devices = list.get();
                auto fileStreams = std::make_unique<FileAudioStreams>();
                streams = fileStreams.get();
                return std::make_unique<AudioEngine>(std::move(list), std::move(fileStreams));
            },
            nullptr,
            [this] {
                // Read from preferences on every call, so a test that changes preferences is seen
                // on the next call.
                return MicrophoneSettings{preferences->microphoneGain(), noiseModeFromString(preferences->noiseMode()),
                                          preferences->noiseStrength()};
            });
        VoiceSession::Services s;
        s.room = &room;
        s.media = media.get();
        s.tokens = desk.source();
        s.preferences = preferences.get();
        s.host = &host;
        s.store = &store;
        s.clock = &clock;
        s.reachability = &network;
        session = std::make_unique<VoiceSession>(s);
        // Started only after every service is in place.
        session->start();
    }

    // A join of `channel` answered with `token` and connected as "me".
    void connect(const Channel &channel, const QString &token, const QList<RemoteParticipantInfo> &others = {})
    {
        session->join(channel);
        desk.answer(token);
        room.simulateConnected(QStringLiteral("me"), others);
        settle();
    }
    // Lets queued replies (host, mute completions) arrive.
    static void settle()
    {
        // Several rounds, so replies that queue further replies also arrive.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    MemoryKeyValueStore store;
    std::unique_ptr<Preferences> preferences;
    FakeHost host;
    FakeRoom room;
    TokenDesk desk;
    VirtualClock clock;
    ManualReachability network;
    StaticAudioDevices *devices = nullptr;
    FileAudioStreams *streams = nullptr;
    std::unique_ptr<VoiceMedia> media;
    std::unique_ptr<VoiceSession> session;
};

} // namespace lumetra::test
