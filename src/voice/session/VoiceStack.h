#pragma once
// Everything voice needs, built once by main and handed to the frame: the LiveKit engine
// and room, the engine's audio processing, the media bridge (its audio engine made on the
// first join), timers, reachability, the VoiceSession and its dock controller.
//
// main():   lumetra::initAudioRuntime();   // before any other thread starts
//           VoiceStack voice(client, preferences, host, store);
// frame:    voice.panel()  -> VoicePanel.qml's `controller`
//           voice.session()->start() when the signed-in layout shows, join(channel) on
//           joinVoice, leave(false) before signing out, end() when the layout goes away.
// Nothing is loaded (engine library, audio devices) until the first join.

#include <QObject>

#include <memory>

namespace lumetra {

class Host;
class KeyValueStore;
class LiveKitAudioProcessing;
class LiveKitEngine;
class LiveKitRoom;
class Preferences;
class Reachability;
class ServiceClient;
class VoiceMedia;
class VoicePanel;
class VoiceSession;
class QtVoiceScheduler;

class VoiceStack
{
public:
    VoiceStack(ServiceClient &client, Preferences &preferences, Host &host, KeyValueStore &store);
    ~VoiceStack();
    VoiceStack(const VoiceStack &) = delete;
    VoiceStack &operator=(const VoiceStack &) = delete;

    VoiceSession *session() const { return m_session.get(); }
    VoicePanel *panel() const { return m_panel.get(); }

private:
    std::unique_ptr<LiveKitEngine> m_engine;
    std::unique_ptr<LiveKitRoom> m_room;
    std::unique_ptr<LiveKitAudioProcessing> m_processing;
    std::unique_ptr<VoiceMedia> m_media;
    std::unique_ptr<QtVoiceScheduler> m_scheduler;
    std::unique_ptr<Reachability> m_reachability;
    std::unique_ptr<VoiceSession> m_session;
    std::unique_ptr<VoicePanel> m_panel;
};

} // namespace lumetra
