/*
 * Turns a pressed key into the text of a global hotkey. A physical code comes from an evdev number
 * through codeFromEvdev or from a Qt key through codeFromQtKey. keyName maps that code to a
 * display name by trying its rules in a fixed order: punctuation codes, letter and digit codes,
 * the names isKeptCode accepts, two renamed codes, and last the produced key value. hotkeyText
 * puts the held modifiers in front of that name, and isModifierOnly tells a caller when the press
 * is a modifier alone.
 */
#include "KeyNaming.h"

#include <QHash>
#include <QStringList>

namespace lumetra::keys {

namespace {

// Code-to-character table used twice by keyName: its first rule returns the character for a code,
// and its last fallback accepts a key value only if it equals one of these characters. Built once
// on first use; for example "BracketLeft" gives "[".
const QHash<QString, QString> &punctuationCodes()
{
    static const QHash<QString, QString> map{
        {QStringLiteral("Backquote"), QStringLiteral("`")},  {QStringLiteral("Backslash"), QStringLiteral("\\")},
        {QStringLiteral("BracketLeft"), QStringLiteral("[")}, {QStringLiteral("BracketRight"), QStringLiteral("]")},
        {QStringLiteral("Comma"), QStringLiteral(",")},      {QStringLiteral("Equal"), QStringLiteral("=")},
        {QStringLiteral("Minus"), QStringLiteral("-")},      {QStringLiteral("Period"), QStringLiteral(".")},
        {QStringLiteral("Quote"), QStringLiteral("'")},      {QStringLiteral("Semicolon"), QStringLiteral(";")},
        {QStringLiteral("Slash"), QStringLiteral("/")},
    };
    return map;
}

// True for codes whose name is shown unchanged: the listed names, "F1" to "F24" and "Numpad0" to
// "Numpad9".
bool isKeptCode(const QString &code)
{
    static const QStringList named{
        QStringLiteral("ArrowDown"), QStringLiteral("ArrowLeft"), QStringLiteral("ArrowRight"),
        QStringLiteral("ArrowUp"), QStringLiteral("Backspace"), QStringLiteral("CapsLock"),
        QStringLiteral("Delete"), QStringLiteral("End"), QStringLiteral("Enter"), QStringLiteral("Escape"),
        QStringLiteral("Home"), QStringLiteral("Insert"), QStringLiteral("NumLock"), QStringLiteral("PageDown"),
        QStringLiteral("PageUp"), QStringLiteral("Pause"), QStringLiteral("PrintScreen"),
        QStringLiteral("ScrollLock"), QStringLiteral("Space"), QStringLiteral("Tab"),
        QStringLiteral("NumpadAdd"), QStringLiteral("NumpadDecimal"), QStringLiteral("NumpadDivide"),
        QStringLiteral("NumpadMultiply"), QStringLiteral("NumpadSubtract"), QStringLiteral("AudioVolumeDown"),
        QStringLiteral("AudioVolumeUp"), QStringLiteral("AudioVolumeMute"), QStringLiteral("MediaPlay"),
        QStringLiteral("MediaPlayPause"), QStringLiteral("MediaStop"), QStringLiteral("MediaTrackNext"),
        QStringLiteral("MediaTrackPrevious"),
    };
    if (named.contains(code))
        return true;
    bool ok = false;
    // Every code starting with F is decided here. The number must print back exactly as written,
    // so "F07" fails (it parses to 7, but prints as "7"). "F25" fails on range, and a bare "F"
    // fails because its empty rest does not parse.
    if (code.startsWith(QLatin1Char('F'))) {
        const int n = code.mid(1).toInt(&ok);
        return ok && n >= 1 && n <= 24 && code.mid(1) == QString::number(n);
    }
    // Exactly one character may follow "Numpad", and it must be an ASCII digit. The < 128 test
    // rejects digits from other scripts that isDigit also accepts, and longer names such as
    // "NumpadEnter" fail the size test.
    if (code.startsWith(QLatin1String("Numpad")) && code.size() == 7)
        return code.at(6).isDigit() && code.at(6).unicode() < 128;
    return false;
}

} // namespace

QString codeFromEvdev(int e)
{
    // Built once, on the first call, from runs of consecutive numbers plus a list for the rest. 16
    // to 25 give KeyQ to KeyP, 30 to 38 give KeyA to KeyL and 44 to 50 give KeyZ to KeyM. 2 to 10
    // give Digit1 to Digit9, with 11 giving Digit0. 59 to 68 give F1 to F10, 87 and 88 give F11
    // and F12, and 183 to 194 give F13 to F24.
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        const char *letters = "QWERTYUIOP";
        for (int i = 0; i < 10; ++i)
            t.insert(16 + i, QStringLiteral("Key") + QLatin1Char(letters[i]));
        const char *row2 = "ASDFGHJKL";
        for (int i = 0; i < 9; ++i)
            t.insert(30 + i, QStringLiteral("Key") + QLatin1Char(row2[i]));
        const char *row3 = "ZXCVBNM";
        for (int i = 0; i < 7; ++i)
            t.insert(44 + i, QStringLiteral("Key") + QLatin1Char(row3[i]));
        for (int i = 1; i <= 9; ++i)
            t.insert(1 + i, QStringLiteral("Digit%1").arg(i));
        t.insert(11, QStringLiteral("Digit0"));
        for (int i = 0; i < 10; ++i)
            t.insert(59 + i, QStringLiteral("F%1").arg(i + 1));
        t.insert(87, QStringLiteral("F11"));
        t.insert(88, QStringLiteral("F12"));
        for (int i = 0; i < 12; ++i)
            t.insert(183 + i, QStringLiteral("F%1").arg(13 + i));
        const std::pair<int, const char *> rest[] = {
            {1, "Escape"}, {12, "Minus"}, {13, "Equal"}, {14, "Backspace"}, {15, "Tab"},
            {26, "BracketLeft"}, {27, "BracketRight"}, {28, "Enter"}, {29, "ControlLeft"},
            {39, "Semicolon"}, {40, "Quote"}, {41, "Backquote"}, {42, "ShiftLeft"}, {43, "Backslash"},
            {51, "Comma"}, {52, "Period"}, {53, "Slash"}, {54, "ShiftRight"}, {55, "NumpadMultiply"},
            {56, "AltLeft"}, {57, "Space"}, {58, "CapsLock"}, {69, "NumLock"}, {70, "ScrollLock"},
            {71, "Numpad7"}, {72, "Numpad8"}, {73, "Numpad9"}, {74, "NumpadSubtract"}, {75, "Numpad4"},
            {76, "Numpad5"}, {77, "Numpad6"}, {78, "NumpadAdd"}, {79, "Numpad1"}, {80, "Numpad2"},
            {81, "Numpad3"}, {82, "Numpad0"}, {83, "NumpadDecimal"}, {86, "IntlBackslash"}, {89, "IntlRo"},
            {96, "NumpadEnter"}, {97, "ControlRight"}, {98, "NumpadDivide"}, {99, "PrintScreen"},
            {100, "AltRight"}, {102, "Home"}, {103, "ArrowUp"}, {104, "PageUp"}, {105, "ArrowLeft"},
            {106, "ArrowRight"}, {107, "End"}, {108, "ArrowDown"}, {109, "PageDown"}, {110, "Insert"},
            {111, "Delete"}, {113, "AudioVolumeMute"}, {114, "AudioVolumeDown"}, {115, "AudioVolumeUp"},
            {117, "NumpadEqual"}, {119, "Pause"}, {121, "NumpadComma"}, {125, "MetaLeft"}, {126, "MetaRight"},
            {127, "ContextMenu"}, {163, "MediaTrackNext"}, {164, "MediaPlayPause"}, {165, "MediaTrackPrevious"},
            {166, "MediaStop"}, {200, "MediaPlay"}, {201, "MediaPause"},
        };
        for (const auto &[code, name] : rest)
            t.insert(code, QString::fromLatin1(name));
        return t;
    }();
    // A number not in the table gives an empty code, and keyName then names the key from its key
    // value.
    return table.value(e);
}

QString codeFromQtKey(int k)
{
    // Qt's letter and digit key values equal their upper-case ASCII characters, so QChar(k) is the
    // character itself: Qt::Key_A gives "KeyA" and Qt::Key_7 gives "Digit7".
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return QStringLiteral("Key") + QChar(k);
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return QStringLiteral("Digit") + QChar(k);
    // The F keys are consecutive in Qt, so Qt::Key_F5 gives 5 and so "F5".
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(k - Qt::Key_F1 + 1);
    // Qt's Return is mapped to the main "Enter" and its Enter to "NumpadEnter". A key in none of
    // the ranges or entries gives an empty code.
    static const QHash<int, QString> table{
        {Qt::Key_Escape, QStringLiteral("Escape")}, {Qt::Key_Tab, QStringLiteral("Tab")},
        {Qt::Key_Backspace, QStringLiteral("Backspace")}, {Qt::Key_Return, QStringLiteral("Enter")},
        {Qt::Key_Enter, QStringLiteral("NumpadEnter")}, {Qt::Key_Insert, QStringLiteral("Insert")},
        {Qt::Key_Delete, QStringLiteral("Delete")}, {Qt::Key_Pause, QStringLiteral("Pause")},
        {Qt::Key_Print, QStringLiteral("PrintScreen")}, {Qt::Key_Home, QStringLiteral("Home")},
        {Qt::Key_End, QStringLiteral("End")}, {Qt::Key_Left, QStringLiteral("ArrowLeft")},
        {Qt::Key_Up, QStringLiteral("ArrowUp")}, {Qt::Key_Right, QStringLiteral("ArrowRight")},
        {Qt::Key_Down, QStringLiteral("ArrowDown")}, {Qt::Key_PageUp, QStringLiteral("PageUp")},
        {Qt::Key_PageDown, QStringLiteral("PageDown")}, {Qt::Key_CapsLock, QStringLiteral("CapsLock")},
        {Qt::Key_NumLock, QStringLiteral("NumLock")}, {Qt::Key_ScrollLock, QStringLiteral("ScrollLock")},
        {Qt::Key_Space, QStringLiteral("Space")}, {Qt::Key_Menu, QStringLiteral("ContextMenu")},
        {Qt::Key_VolumeDown, QStringLiteral("AudioVolumeDown")}, {Qt::Key_VolumeUp, QStringLiteral("AudioVolumeUp")},
        {Qt::Key_VolumeMute, QStringLiteral("AudioVolumeMute")}, {Qt::Key_MediaPlay, QStringLiteral("MediaPlay")},
        {Qt::Key_MediaTogglePlayPause, QStringLiteral("MediaPlayPause")}, {Qt::Key_MediaPause, QStringLiteral("MediaPause")},
        {Qt::Key_MediaStop, QStringLiteral("MediaStop")}, {Qt::Key_MediaNext, QStringLiteral("MediaTrackNext")},
        {Qt::Key_MediaPrevious, QStringLiteral("MediaTrackPrevious")},
    };
    return table.value(k);
}

QString keyName(const QString &code, const QString &keyValue)
{
    if (const auto it = punctuationCodes().constFind(code); it != punctuationCodes().constEnd())
        return *it;
    // "KeyA" to "KeyZ" give their last letter; the length test keeps longer codes that start with
    // Key out of this rule.
    if (code.size() == 4 && code.startsWith(QLatin1String("Key")) && code.at(3) >= QLatin1Char('A')
        && code.at(3) <= QLatin1Char('Z'))
        return code.right(1);
    if (code.size() == 6 && code.startsWith(QLatin1String("Digit")) && code.at(5) >= QLatin1Char('0')
        && code.at(5) <= QLatin1Char('9'))
        return code.right(1);
    if (isKeptCode(code))
        return code;
    // These run after isKeptCode and show as the key they duplicate: the keypad Enter as "Enter"
    // and MediaPause as "Pause".
    if (code == QLatin1String("NumpadEnter"))
        return QStringLiteral("Enter");
    if (code == QLatin1String("MediaPause"))
        return QStringLiteral("Pause");
    // One character of the key value: a letter or digit in upper case, or one of
    // the punctuation characters as it is.
    const QList<uint> chars = keyValue.toUcs4();
    // toUcs4 counts a character outside the Basic Multilingual Plane as one, so such a key value
    // still passes the single-character test.
    if (chars.size() == 1) {
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), 1);
        // A letter or digit in any script is upper-cased; for example, an empty code with key
        // value "ä" gives "Ä".
        if (QChar::isLetterOrNumber(chars[0]) && !QChar::isMark(chars[0]))
            return ch.toUpper();
        // Any other single character is kept only if it matches a punctuation character. Anything
        // else, including longer or empty key values, leaves the key unnamed.
        for (const QString &p : punctuationCodes())
            if (p == ch)
                return ch;
    }
    return {};
}

// True only for these nine Qt keys, which covers AltGr and the left and right Super and Hyper keys
// as well as the four usual modifiers.
bool isModifierOnly(int k)
{
    switch (k) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// Modifiers always come in the order Ctrl, Alt, Shift, Super, whatever order they were pressed in:
// ctrl and shift with "K" give "Ctrl+Shift+K", and no modifiers with "F9" give "F9". The name is
// appended even when empty, so ctrl with an empty name gives "Ctrl+".
QString hotkeyText(bool ctrl, bool alt, bool shift, bool super, const QString &name)
{
    QStringList parts;
    if (ctrl)
        parts << QStringLiteral("Ctrl");
    if (alt)
        parts << QStringLiteral("Alt");
    if (shift)
        parts << QStringLiteral("Shift");
    if (super)
        parts << QStringLiteral("Super");
    parts << name;
    return parts.join(QLatin1Char('+'));
}

} // namespace lumetra::keys
