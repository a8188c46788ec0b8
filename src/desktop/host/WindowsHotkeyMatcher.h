#pragma once

#include "HotkeyText.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace lumetra {

// One key stroke as a low-level keyboard hook sees it (the parts of KBDLLHOOKSTRUCT that
// matter): the set 1 scan code, whether the key came with the E0 prefix (LLKHF_EXTENDED)
// and whether it went up (LLKHF_UP).
struct KeyStroke
{
    unsigned scanCode = 0;
    bool extended = false;
    bool up = false;

    // The scan code with bit 8 set for E0 keys (see NativeKeys.h).
    int nativeScanCode() const { return int(scanCode & 0xFF) | (extended ? 0x100 : 0); }
};

// The press or release of a registered hotkey that a stroke made.
struct HotkeyStrokeMatch
{
    int id = 0;
    bool pressed = true;

    bool operator==(const HotkeyStrokeMatch &) const = default;
};

// The registered hotkeys of the keyboard hook and the keyboard state it follows: which
// modifier keys are down, and which hotkey each held key pressed. A press matches a
// hotkey whose key it is and whose modifiers are exactly those held before it; the
// keyboard's automatic repeat of a held hotkey gives nothing; the release belongs to the
// hotkey the press matched, whatever modifiers were let go of first. Keys are physical
// (scan codes), so the keyboard layout does not matter.
class WindowsHotkeyMatcher
{
public:
    // Adds `hotkey` under `id`. False when an equal hotkey is already in.
    bool add(const Hotkey &hotkey, int id);
    // Removes the hotkey of `id`; when it is held down now, its release gives nothing.
    void remove(int id);

    // True when some set 1 scan code stands for the hotkey's key (keys without one here,
    // such as the media keys, cannot be matched).
    static bool reachable(const Hotkey &hotkey);
    // True when a stroke of this native scan code matters to the matcher now: a key of a
    // registered hotkey, or a modifier.
    bool wants(int nativeScanCode) const;

    std::optional<HotkeyStrokeMatch> feed(const KeyStroke &stroke);

private:
    struct Entry
    {
        Hotkey hotkey;
        int id = 0;
    };
    QList<Entry> m_entries;
    QSet<int> m_modifierKeysDown; // evdev codes of the modifier keys held down
    QHash<int, int> m_down;       // evdev code of a held hotkey key -> id of the hotkey it pressed
};

} // namespace lumetra
