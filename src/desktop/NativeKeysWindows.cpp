#include "NativeKeys.h"

namespace lumetra::keys {

namespace {

// Keys sent with the E0 prefix, by their set 1 code, and their evdev codes.
struct Extended
{
    int scan;
    int evdev;
};
constexpr Extended kExtended[] = {
    {0x1C, 96},  // keypad Enter
    {0x1D, 97},  // right Ctrl
    {0x35, 98},  // keypad /
    {0x37, 99},  // PrintScreen
    {0x38, 100}, // right Alt
    {0x47, 102}, // Home
    {0x48, 103}, // ArrowUp
    {0x49, 104}, // PageUp
    {0x4B, 105}, // ArrowLeft
    {0x4D, 106}, // ArrowRight
    {0x4F, 107}, // End
    {0x50, 108}, // ArrowDown
    {0x51, 109}, // PageDown
    {0x52, 110}, // Insert
    {0x53, 111}, // Delete
    {0x5B, 125}, // left Windows key
    {0x5C, 126}, // right Windows key
    {0x5D, 127}, // context menu
};

} // namespace

int evdevCodeFromNativeScanCode(int nativeScanCode)
{
    const int scan = nativeScanCode & 0xFF;
    if (nativeScanCode <= 0 || nativeScanCode > 0x1FF)
        return -1;
    if (nativeScanCode & 0x100) {
        for (const Extended &e : kExtended) {
            if (e.scan == scan)
                return e.evdev;
        }
        return -1;
    }
    // Without the prefix, set 1 codes up to F12 are the evdev codes themselves (evdev
    // was numbered after them).
    return scan <= 0x58 ? scan : -1;
}

} // namespace lumetra::keys
