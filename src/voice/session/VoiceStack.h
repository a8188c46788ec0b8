#pragma once
// Everything voice needs, built once by main: the LiveKit engine and room, the engine's
// audio processing, the media bridge (its audio engine made on the first join) and
// reachability, on the program's clock. Each sign-in gets a fresh VoiceSession over them
// from makeSession() (a session that has ended stays closed); FrameVoice does that for
// the frame.
//
// main():   lumetra::initAudioRuntime();   // before any other thread starts
//           VoiceStack voice(client, preferences, host, store, clock);
//           FrameVoice frameVoice(frame, [&voice] { return voice.makeSession(); });
// Nothing is loaded (engine library, audio devices) until the first join. Sessions made
// here must be gone before the stack is destroyed.

#include "VoiceSession.h"

#include <memory>

namespace lumetra {

class Clock;
class Host;
class KeyValueStore;
class LiveKitAudioProcessing;
class LiveKitEngine;
class LiveKitRoom;
class Preferences;
class Reachability;
class ServiceClient;
class VoiceMedia;

class VoiceStack
{
public:
    VoiceStack(ServiceClient &client, Preferences &preferences, Host &host, KeyValueStore &store, Clock &clock);
    ~VoiceStack();
    VoiceStack(const VoiceStack &) = delete;
    VoiceStack &operator=(const VoiceStack &) = delete;

    // A new session over the stack's room and media; not started.
    std::unique_ptr<VoiceSession> makeSession() const;

private:
    std::unique_ptr<LiveKitEngine> m_engine;
    std::unique_ptr<LiveKitRoom> m_room;
    std::unique_ptr<LiveKitAudioProcessing> m_processing;
    std::unique_ptr<VoiceMedia> m_media;
    std::unique_ptr<Reachability> m_reachability;
    VoiceSession::Services m_services;
};

} // namespace lumetra
