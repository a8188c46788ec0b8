/*
 * Builds the voice objects in dependency order and gives each session the same pointers to them:
 * the engine first, then the room and audio processing over it, then the media bridge over the
 * room.
 */
#include "VoiceStack.h"

#include "LiveKitAudioProcessing.h"
#include "LiveKitEngine.h"
#include "LiveKitRoom.h"
#include "Preferences.h"
#include "VoiceMedia.h"
#include "VoiceSession.h"
#include "VoiceSupport.h"

namespace lumetra {

VoiceStack::VoiceStack(ServiceClient &client, Preferences &preferences, Host &host, KeyValueStore &store,
                       Clock &clock)
{
    m_engine = std::make_unique<LiveKitEngine>();
    m_room = std::make_unique<LiveKitRoom>(*m_engine);
    m_processing = std::make_unique<LiveKitAudioProcessing>(*m_engine);
    m_media = std::make_unique<VoiceMedia>(
        *m_room, [] { return AudioEngine::createDefault(); }, m_processing.get(),
        [&preferences] {
            // Read on each call through the captured reference, so the current microphone
            // preferences apply; preferences must outlive the stack's media.
            return MicrophoneSettings{preferences.microphoneGain(), noiseModeFromString(preferences.noiseMode()),
                                      preferences.noiseStrength()};
        });
    m_reachability = std::make_unique<SystemReachability>();
    m_services = VoiceSession::Services{m_room.get(), m_media.get(), serviceTokenSource(client), &preferences, &host,
                                        &store, &clock, m_reachability.get()};
}

std::unique_ptr<VoiceSession> VoiceStack::makeSession() const
{
    return std::make_unique<VoiceSession>(m_services);
}

VoiceStack::~VoiceStack()
{
    // The media leaves the room first; the room goes before its engine.
    m_media.reset();
    m_room.reset();
    // Processing is reset after the room but before the engine it was built on.
    m_processing.reset();
    m_engine.reset();
}

} // namespace lumetra
