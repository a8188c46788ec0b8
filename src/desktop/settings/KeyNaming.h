#pragma once
// Naming a pressed key for a global hotkey. The key's physical code (the names
// "KeyA", "Digit1", "BracketLeft", "F9", "ArrowUp", …) comes from the native scan
// code (its evdev code, see NativeKeys.h), so the keyboard layout does not matter;
// the produced text (the key value) is a fallback for keys without a known code.

#include <QString>

namespace lumetra::keys {

// The physical code of an evdev key code; empty when unknown.
QString codeFromEvdev(int evdevCode);
// The physical code for a Qt key, for platforms without X11 scan codes.
QString codeFromQtKey(int qtKey);

// The key name of a hotkey, by the first rule that matches; empty when the key
// cannot be named (e.g. the context-menu key).
QString keyName(const QString &code, const QString &keyValue);

// True for a key value that is a modifier alone.
bool isModifierOnly(int qtKey);

// "Ctrl", "Alt", "Shift", "Super" for the held modifiers, in this order, then the
// key name, joined by "+".
QString hotkeyText(bool ctrl, bool alt, bool shift, bool super, const QString &name);

} // namespace lumetra::keys
