/*
 * Decides which registered hotkey a physical key stroke presses or releases, while tracking the
 * modifier keys held down and the hotkey each held key pressed. Native scan codes are turned into
 * evdev codes, the same codes Hotkey stores, so all matching compares evdev codes. Keys without an
 * evdev code are ignored everywhere. wants() lets the hook filter strokes cheaply, and feed() has
 * to receive the strokes that wants() accepts, in order, for the held-key state to stay correct.
 */
#include "WindowsHotkeyMatcher.h"

#include "NativeKeys.h"

#include <algorithm>

namespace lumetra {
namespace {

// The modifier keys by their evdev codes, left and right.
struct ModifierKey
{
    int evdev;
    unsigned bit;
};
// The left and right keys map to the same bit, so a held Ctrl counts as Ctrl whichever side is
// down.
constexpr ModifierKey kModifierKeys[] = {
    {29, Hotkey::Ctrl},   {97, Hotkey::Ctrl},   // left, right Ctrl
    {56, Hotkey::Alt},    {100, Hotkey::Alt},   // left, right Alt
    {42, Hotkey::Shift},  {54, Hotkey::Shift},  // left, right Shift
    {125, Hotkey::Super}, {126, Hotkey::Super}, // left, right Windows key
};

// Returns zero for any key that is not a modifier; callers use that zero as the not-a-modifier
// test.
unsigned modifierBit(int evdev)
{
    for (const ModifierKey &m : kModifierKeys) {
        if (m.evdev == evdev)
            return m.bit;
    }
    return 0;
}

} // namespace

bool WindowsHotkeyMatcher::add(const Hotkey &hotkey, int id)
{
    // Equal hotkeys are refused so that one press can never match two entries. The id itself is
    // not checked for duplicates.
    if (std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const Entry &e) { return e.hotkey == hotkey; }))
        return false;
    m_entries.append({hotkey, id});
    return true;
}

void WindowsHotkeyMatcher::remove(int id)
{
    m_entries.removeIf([id](const Entry &e) { return e.id == id; });
    // Dropping the held entries as well means a key still down when its hotkey is removed releases
    // into nothing, instead of reporting an id that no longer exists.
    m_down.removeIf([id](QHash<int, int>::iterator it) { return it.value() == id; });
}

bool WindowsHotkeyMatcher::reachable(const Hotkey &hotkey)
{
    // Tries every native code with and without the E0 bit (1 to 0x1FF), looking for one that maps
    // to any of the hotkey's evdev codes.
    for (int native = 1; native <= 0x1FF; ++native) {
        const int evdev = keys::evdevCodeFromNativeScanCode(native);
        if (evdev >= 0 && hotkey.evdevCodes.contains(evdev))
            return true;
    }
    return false;
}

bool WindowsHotkeyMatcher::wants(int nativeScanCode) const
{
    const int evdev = keys::evdevCodeFromNativeScanCode(nativeScanCode);
    if (evdev < 0 || m_entries.isEmpty())
        return false;
    // Modifiers are wanted while any hotkey is registered, because their state decides later
    // matches even when no hotkey uses them as its key.
    if (modifierBit(evdev))
        return true;
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [evdev](const Entry &e) { return e.hotkey.evdevCodes.contains(evdev); });
}

std::optional<HotkeyStrokeMatch> WindowsHotkeyMatcher::feed(const KeyStroke &stroke)
{
    const int evdev = keys::evdevCodeFromNativeScanCode(stroke.nativeScanCode());
    if (evdev < 0)
        return std::nullopt;
    // The modifiers held before this stroke: a hotkey's own key never counts as its modifier.
    unsigned held = 0;
    // The held set is read before this stroke updates it. For Ctrl down then A down, A's stroke
    // sees held = Ctrl and can match Ctrl+A, while a stroke of Ctrl itself sees only the modifiers
    // held before it.
    for (int key : std::as_const(m_modifierKeysDown))
        held |= modifierBit(key);
    if (modifierBit(evdev)) {
        if (stroke.up)
            m_modifierKeysDown.remove(evdev);
        else
            m_modifierKeysDown.insert(evdev);
    }

    if (stroke.up) {
        const auto it = m_down.constFind(evdev);
        if (it == m_down.constEnd())
            return std::nullopt;
        const int id = it.value();
        // Erasing the entry lets the next press of this key match afresh.
        m_down.erase(it);
        return HotkeyStrokeMatch{id, false};
    }
    if (m_down.contains(evdev))
        return std::nullopt; // automatic repeat of a held hotkey
    for (const Entry &e : std::as_const(m_entries)) {
        // Modifiers must be equal, not a superset: with Ctrl+Shift held, a Ctrl+A entry does not
        // match A. When several entries qualify, the first in list order wins.
        if (e.hotkey.modifiers == held && e.hotkey.evdevCodes.contains(evdev)) {
            m_down.insert(evdev, e.id);
            return HotkeyStrokeMatch{e.id, true};
        }
    }
    return std::nullopt;
}

} // namespace lumetra
