#pragma once
// Every translated RNNoise build, for the benchmark and the tuning tool. The program
// itself uses defaultRnnoiseBuild().
#include "rnnoise_build.h"

namespace lumetra {
const RnnoiseBuild &rnnoiseClassicBuild(); // library lumetra_rnnoise_classic
const RnnoiseBuild &rnnoiseV2Build();      // library lumetra_rnnoise_v2
} // namespace lumetra
