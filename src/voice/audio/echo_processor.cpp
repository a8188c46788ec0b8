/*
 * Builds capture settings: echo cancellation as asked, suppression only in standard mode, gain
 * control always.
 */
#include "echo_processor.h"

namespace lumetra {

CaptureSettings captureSettingsFor(bool echoCancellation, NoiseMode mode)
{
    CaptureSettings s;
    s.echoCancellation = echoCancellation;
    s.noiseSuppression = mode == NoiseMode::Standard;
    s.autoGainControl = true;
    return s;
}

} // namespace lumetra
