import QtQuick
import QtQuick.Controls.Basic

// The settings dialog's line about global hotkeys that could not be updated.
Label {
    textFormat: Text.PlainText
    required property var session
    visible: session.hostPresent && session.hotkeyError !== ""
    text: "ⓘ " + session.hotkeyError
    color: "#E5484D"
    wrapMode: Text.Wrap
    Accessible.role: Accessible.AlertMessage
    Accessible.name: session.hotkeyError
}
