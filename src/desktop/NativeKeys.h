#pragma once
// The physical key behind a key event's native scan code, as a Linux input (evdev)
// code: the one numbering the key names are kept in (see KeyNaming), whatever the
// platform. On X11 the native scan code is the keycode (evdev code + 8); on Windows it
// is the set 1 scan code, with bit 8 set for keys sent with the E0 prefix.

namespace lumetra::keys {

// The evdev code of a native scan code, or -1 when there is none (no scan code, or a
// key outside the table).
int evdevCodeFromNativeScanCode(int nativeScanCode);

} // namespace lumetra::keys
