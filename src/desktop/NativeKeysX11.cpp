#include "NativeKeys.h"

namespace lumetra::keys {

int evdevCodeFromNativeScanCode(int nativeScanCode)
{
    // X11 keycodes are evdev codes moved up by 8; below that there is no key.
    return nativeScanCode > 8 ? nativeScanCode - 8 : -1;
}

} // namespace lumetra::keys
