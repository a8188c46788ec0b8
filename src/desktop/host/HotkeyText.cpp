/*
 * Converts hotkey text such as "Ctrl+Shift+F5" to a Hotkey and back, using a fixed table of
 * physical key names and the evdev codes behind them. tables() builds three lookups from that
 * table once: codes by name, name by code, and the names in table order. parse accepts modifiers
 * only in the fixed order Ctrl, Alt, Shift, Super, each at most once, followed by exactly one key
 * name. text() writes the modifiers in that same order, so the text it produces parses back to the
 * same hotkey.
 */
#include "HotkeyText.h"

#include <QHash>
#include <QStringList>

#if __has_include(<linux/input-event-codes.h>)
#include <linux/input-event-codes.h>
#else
#include "EvdevKeyCodes.h"
#endif

namespace lumetra {
namespace {

struct KeyEntry {
    const char *name;
    // A one-code entry such as {KEY_A} leaves the second slot zero-initialised.
    int codes[2];   // 0 = unused
};

// Physical key names and the evdev codes behind them. Two codes share a name where
// the key recorder folds them together (the keypad's Enter is "Enter", the media
// pause key is "Pause").
constexpr KeyEntry kKeys[] = {
    {"A", {KEY_A}}, {"B", {KEY_B}}, {"C", {KEY_C}}, {"D", {KEY_D}}, {"E", {KEY_E}},
    {"F", {KEY_F}}, {"G", {KEY_G}}, {"H", {KEY_H}}, {"I", {KEY_I}}, {"J", {KEY_J}},
    {"K", {KEY_K}}, {"L", {KEY_L}}, {"M", {KEY_M}}, {"N", {KEY_N}}, {"O", {KEY_O}},
    {"P", {KEY_P}}, {"Q", {KEY_Q}}, {"R", {KEY_R}}, {"S", {KEY_S}}, {"T", {KEY_T}},
    {"U", {KEY_U}}, {"V", {KEY_V}}, {"W", {KEY_W}}, {"X", {KEY_X}}, {"Y", {KEY_Y}},
    {"Z", {KEY_Z}},
    {"0", {KEY_0}}, {"1", {KEY_1}}, {"2", {KEY_2}}, {"3", {KEY_3}}, {"4", {KEY_4}},
    {"5", {KEY_5}}, {"6", {KEY_6}}, {"7", {KEY_7}}, {"8", {KEY_8}}, {"9", {KEY_9}},
    {"F1", {KEY_F1}}, {"F2", {KEY_F2}}, {"F3", {KEY_F3}}, {"F4", {KEY_F4}},
    {"F5", {KEY_F5}}, {"F6", {KEY_F6}}, {"F7", {KEY_F7}}, {"F8", {KEY_F8}},
    {"F9", {KEY_F9}}, {"F10", {KEY_F10}}, {"F11", {KEY_F11}}, {"F12", {KEY_F12}},
    {"F13", {KEY_F13}}, {"F14", {KEY_F14}}, {"F15", {KEY_F15}}, {"F16", {KEY_F16}},
    {"F17", {KEY_F17}}, {"F18", {KEY_F18}}, {"F19", {KEY_F19}}, {"F20", {KEY_F20}},
    {"F21", {KEY_F21}}, {"F22", {KEY_F22}}, {"F23", {KEY_F23}}, {"F24", {KEY_F24}},
    {"Numpad0", {KEY_KP0}}, {"Numpad1", {KEY_KP1}}, {"Numpad2", {KEY_KP2}},
    {"Numpad3", {KEY_KP3}}, {"Numpad4", {KEY_KP4}}, {"Numpad5", {KEY_KP5}},
    {"Numpad6", {KEY_KP6}}, {"Numpad7", {KEY_KP7}}, {"Numpad8", {KEY_KP8}},
    {"Numpad9", {KEY_KP9}},
    {"ArrowDown", {KEY_DOWN}}, {"ArrowLeft", {KEY_LEFT}}, {"ArrowRight", {KEY_RIGHT}},
    {"ArrowUp", {KEY_UP}}, {"Backspace", {KEY_BACKSPACE}}, {"CapsLock", {KEY_CAPSLOCK}},
    {"Delete", {KEY_DELETE}}, {"End", {KEY_END}}, {"Enter", {KEY_ENTER, KEY_KPENTER}},
    {"Escape", {KEY_ESC}}, {"Home", {KEY_HOME}}, {"Insert", {KEY_INSERT}},
    {"NumLock", {KEY_NUMLOCK}}, {"PageDown", {KEY_PAGEDOWN}}, {"PageUp", {KEY_PAGEUP}},
    {"Pause", {KEY_PAUSE, KEY_PAUSECD}}, {"PrintScreen", {KEY_SYSRQ}},
    {"ScrollLock", {KEY_SCROLLLOCK}}, {"Space", {KEY_SPACE}}, {"Tab", {KEY_TAB}},
    {"NumpadAdd", {KEY_KPPLUS}}, {"NumpadDecimal", {KEY_KPDOT}},
    {"NumpadDivide", {KEY_KPSLASH}}, {"NumpadMultiply", {KEY_KPASTERISK}},
    {"NumpadSubtract", {KEY_KPMINUS}},
    {"AudioVolumeDown", {KEY_VOLUMEDOWN}}, {"AudioVolumeUp", {KEY_VOLUMEUP}},
    {"AudioVolumeMute", {KEY_MUTE}}, {"MediaPlay", {KEY_PLAYCD}},
    {"MediaPlayPause", {KEY_PLAYPAUSE}}, {"MediaStop", {KEY_STOPCD}},
    {"MediaTrackNext", {KEY_NEXTSONG}}, {"MediaTrackPrevious", {KEY_PREVIOUSSONG}},
    {"`", {KEY_GRAVE}}, {"\\", {KEY_BACKSLASH}}, {"[", {KEY_LEFTBRACE}},
    {"]", {KEY_RIGHTBRACE}}, {",", {KEY_COMMA}}, {"=", {KEY_EQUAL}}, {"-", {KEY_MINUS}},
    {".", {KEY_DOT}}, {"'", {KEY_APOSTROPHE}}, {";", {KEY_SEMICOLON}}, {"/", {KEY_SLASH}},
};

struct Tables {
    QHash<QString, QList<int>> codesByName;
    QHash<int, QString> nameByCode;
    QStringList names;
};

const Tables &tables()
{
    // The lambda runs once, on first use; the language makes initialising a function-local static
    // safe when several threads reach it together.
    static const Tables t = [] {
        Tables t;
        for (const KeyEntry &e : kKeys) {
            const QString name = QString::fromLatin1(e.name);
            QList<int> codes;
            for (int c : e.codes) {
                // Zero padding is skipped. In two-code entries both codes map to the same name, so
                // KEY_KPENTER also reads back as "Enter".
                if (c != 0) {
                    codes.append(c);
                    t.nameByCode.insert(c, name);
                }
            }
            t.codesByName.insert(name, codes);
            // The names keep the table's order, and hotkeyKeyNames returns them in that order.
            t.names.append(name);
        }
        return t;
    }();
    return t;
}

// The order of this array is the only modifier order that parse accepts and the order in which
// text() writes them.
constexpr struct {
    const char *name;
    unsigned bit;
} kModifiers[] = {
    {"Ctrl", Hotkey::Ctrl}, {"Alt", Hotkey::Alt}, {"Shift", Hotkey::Shift}, {"Super", Hotkey::Super},
};

} // namespace

std::optional<Hotkey> Hotkey::parse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('+'));
    // At most five parts are allowed: the four modifiers and one key.
    if (parts.isEmpty() || parts.size() > 5)
        return std::nullopt;
    Hotkey hk;
    // Each modifier must come after the ones before it in the fixed order, once.
    std::size_t nextModifier = 0;
    // Every part except the last must be a modifier. For "Shift+Ctrl+A", Shift matches at index 2,
    // which sets nextModifier to 3; Ctrl is then searched from index 3, is not found, and parse
    // returns nullopt. "Ctrl+Ctrl+A" fails the same way.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        bool matched = false;
        for (std::size_t m = nextModifier; m < std::size(kModifiers); ++m) {
            if (parts[i] == QLatin1String(kModifiers[m].name)) {
                hk.modifiers |= kModifiers[m].bit;
                nextModifier = m + 1;
                matched = true;
                break;
            }
        }
        if (!matched)
            return std::nullopt;
    }
    // The lookup is case-sensitive, so "a" is rejected. An empty last part, as in "Ctrl+", matches
    // no key either.
    const auto it = tables().codesByName.constFind(parts.last());
    if (it == tables().codesByName.constEnd())
        return std::nullopt;
    hk.key = it.key();
    // Names with two codes carry both, so "Enter" yields KEY_ENTER and KEY_KPENTER.
    hk.evdevCodes = it.value();
    return hk;
}

QString Hotkey::text() const
{
    QStringList parts;
    // The flags are written in the array's order, whatever order they were set in; for example,
    // Super|Ctrl with key "A" becomes "Ctrl+Super+A".
    for (const auto &m : kModifiers) {
        if (modifiers & m.bit)
            parts.append(QString::fromLatin1(m.name));
    }
    parts.append(key);
    return parts.join(QLatin1Char('+'));
}

QStringList hotkeyKeyNames()
{
    return tables().names;
}

QString hotkeyKeyNameForEvdevCode(int code)
{
    // An unknown code yields an empty string, which is QHash::value's default.
    return tables().nameByCode.value(code);
}

} // namespace lumetra
