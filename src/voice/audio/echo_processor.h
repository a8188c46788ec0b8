#pragma once
// Echo cancellation and the capture's own noise suppression and gain control sit behind
// EchoProcessor: the voice engine plugs in its audio processing module; the pass-through
// one stands in where there is none (tests, "no processing").
#include "microphone_pipeline.h"

#include <cstdint>

namespace lumetra {

// The capture settings asked of the microphone: echo cancellation from the preference,
// the built-in noise suppression exactly in mode "standard", gain control always on.
struct CaptureSettings
{
    bool echoCancellation = true;
    bool noiseSuppression = false;
    bool autoGainControl = true;
    bool operator==(const CaptureSettings &) const = default;
};

CaptureSettings captureSettingsFor(bool echoCancellation, NoiseMode mode);

class EchoProcessor
{
public:
    virtual ~EchoProcessor() = default;
    // Control thread, while capture is stopped or being restarted.
    virtual void configure(const CaptureSettings &settings) = 0;
    // Audio thread, never blocking: one 10 ms near-end frame (480 mono samples at 48 kHz)
    // processed in place.
    virtual void processNearEnd(int16_t *frame) = 0;
    // Audio thread, never blocking: one 10 ms far-end frame, the mix being played.
    virtual void feedFarEnd(const int16_t *frame) = 0;
};

// Leaves the microphone as it is and ignores the far end.
class PassThroughEchoProcessor final : public EchoProcessor
{
public:
    void configure(const CaptureSettings &settings) override { m_settings = settings; }
    void processNearEnd(int16_t *) override {}
    void feedFarEnd(const int16_t *) override {}
    const CaptureSettings &settings() const { return m_settings; }

private:
    CaptureSettings m_settings;
};

// Where processed microphone audio goes: 10 ms frames (480 mono int16 samples at 48 kHz),
// delivered on the audio thread; an implementation copies them and returns at once.
class CaptureFrameSink
{
public:
    virtual ~CaptureFrameSink() = default;
    virtual void onCaptureFrame(const int16_t *samples, int count) = 0;
};

} // namespace lumetra
