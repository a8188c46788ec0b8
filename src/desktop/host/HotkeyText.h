#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace lumetra {

// A global hotkey as the settings store it: zero or more modifiers in the fixed
// order Ctrl, Alt, Shift, Super, then exactly one key name, joined by "+"
// ("Ctrl+Shift+M", "F9"). Key names are the physical-key names of the key
// recorder, so a hotkey means the same key under every keyboard layout.
struct Hotkey {
    enum Modifier : unsigned {
        Ctrl = 1u << 0,
        Alt = 1u << 1,
        Shift = 1u << 2,
        Super = 1u << 3,
    };

    unsigned modifiers = 0;
    QString key;                // one of hotkeyKeyNames()
    QList<int> evdevCodes;      // physical keys that carry this name (first is the main one)

    // Parses strictly: exact case, no spaces, modifiers at most once and in order,
    // exactly one known key name last. Returns nothing for any other text.
    static std::optional<Hotkey> parse(const QString &text);
    QString text() const;

    friend bool operator==(const Hotkey &a, const Hotkey &b)
    {
        return a.modifiers == b.modifiers && a.key == b.key;
    }
};

// Every key name a hotkey may end with.
QStringList hotkeyKeyNames();

// The key name of a physical key given by its Linux input (evdev) code, or an empty
// string when the key cannot be used in a hotkey. On X11 the evdev code is the
// keycode minus 8.
QString hotkeyKeyNameForEvdevCode(int code);

} // namespace lumetra
