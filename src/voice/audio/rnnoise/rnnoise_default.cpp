#include "rnnoise_builds.h"

namespace lumetra {

// LUMETRA_RNNOISE_DEFAULT names the build chosen at configure time (LUMETRA_RNNOISE_MODEL).
const RnnoiseBuild &defaultRnnoiseBuild()
{
    return LUMETRA_RNNOISE_DEFAULT();
}

} // namespace lumetra
