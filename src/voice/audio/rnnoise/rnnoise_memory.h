#pragma once
// The linear memories of the translated RNNoise modules (with their guard regions),
// as the runtime reserved them: the fault handlers claim faults there only.

namespace lumetra {

bool insideRnnoiseMemory(const void *address);

} // namespace lumetra
