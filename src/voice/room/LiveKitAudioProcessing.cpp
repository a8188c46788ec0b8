/*
 * Drives the engine's audio processing module through synchronous requests. configure() builds a
 * fresh module under a mutex and publishes its id through an atomic, which the capture and
 * playback paths read without locking before sending the frame as a raw pointer and byte size.
 */
#include "LiveKitAudioProcessing.h"

#include "LiveKitEngine.h"

#include "ffi.pb.h"

#include <cstring>

namespace lumetra {

namespace proto = livekit::proto;

LiveKitAudioProcessing::LiveKitAudioProcessing(LiveKitEngine &engine)
    : m_engine(engine)
{
}

LiveKitAudioProcessing::~LiveKitAudioProcessing() = default;

bool LiveKitAudioProcessing::configure(const Switches &switches)
{
    std::lock_guard lock(m_configMutex);
    if (!m_engine.ensureLoaded())
        return false;
    proto::FfiRequest request;
    auto *apm = request.mutable_new_apm();
    apm->set_echo_canceller_enabled(switches.echoCancellation);
    apm->set_noise_suppression_enabled(switches.noiseSuppression);
    apm->set_gain_controller_enabled(switches.gainControl);
    // The high-pass filter is on whenever echo cancellation or noise suppression is, whatever the
    // gain switch says.
    apm->set_high_pass_filter_enabled(switches.echoCancellation || switches.noiseSuppression);
    proto::FfiResponse response;
    OwnedHandles handles;
    if (!m_engine.request(request, &response, &handles))
        return false;
    // Taking the module's handle keeps it; any other handle in the answer drops when handles goes
    // out of scope. A missing handle yields an empty one, and configure fails with the old module
    // still in use.
    FfiHandle fresh = handles.take(response.new_apm().apm().handle().id());
    if (!fresh)
        return false;
    // Frames already in flight on the other threads keep using the old module's id
    // until they return; the engine answers a dropped id with an error, which only
    // means that frame passed unprocessed.
    m_apmId.store(fresh.id(), std::memory_order_release);
    // Assigning m_apm drops the previous module, after the new id is already visible to process().
    m_apm = std::move(fresh);
    m_switches = switches;
    return true;
}

AudioProcessing::Switches LiveKitAudioProcessing::switches() const
{
    std::lock_guard lock(m_configMutex);
    return m_switches;
}

bool LiveKitAudioProcessing::process(bool reverse, int16_t *frame, int channels)
{
    const uint64_t apm = m_apmId.load(std::memory_order_acquire);
    // No module yet (id 0) or a channel count outside 1 to kMaxChannels reports false and leaves
    // the frame untouched.
    if (!apm || channels < 1 || channels > kMaxChannels)
        return false;
    proto::FfiRequest request;
    if (reverse) {
        auto *r = request.mutable_apm_process_reverse_stream();
        r->set_apm_handle(apm);
        r->set_data_ptr(reinterpret_cast<uintptr_t>(frame));
        r->set_size(uint32_t(sizeof(int16_t) * kFrameSamples * channels));
        r->set_sample_rate(kRate);
        r->set_num_channels(uint32_t(channels));
    } else {
        auto *r = request.mutable_apm_process_stream();
        r->set_apm_handle(apm);
        r->set_data_ptr(reinterpret_cast<uintptr_t>(frame));
        r->set_size(uint32_t(sizeof(int16_t) * kFrameSamples * channels));
        r->set_sample_rate(kRate);
        r->set_num_channels(uint32_t(channels));
    }
    proto::FfiResponse response;
    // A refused or unreadable request counts as failure; otherwise the module's error field
    // decides.
    if (!m_engine.request(request, &response))
        return false;
    return reverse ? !response.apm_process_reverse_stream().has_error() : !response.apm_process_stream().has_error();
}

bool LiveKitAudioProcessing::processCapture(int16_t *frame, int channels)
{
    return process(false, frame, channels);
}

bool LiveKitAudioProcessing::processPlayback(const int16_t *frame, int channels)
{
    if (channels < 1 || channels > kMaxChannels)
        return false;
    // The module may write into the far-end frame; the mix itself stays untouched.
    std::memcpy(m_playback.data(), frame, sizeof(int16_t) * kFrameSamples * channels);
    return process(true, m_playback.data(), channels);
}

void LiveKitAudioProcessing::setStreamDelayMs(int delayMs)
{
    const uint64_t apm = m_apmId.load(std::memory_order_acquire);
    if (!apm)
        return;
    proto::FfiRequest request;
    request.mutable_apm_set_stream_delay()->set_apm_handle(apm);
    request.mutable_apm_set_stream_delay()->set_delay_ms(delayMs);
    m_engine.request(request, nullptr);
}

} // namespace lumetra
