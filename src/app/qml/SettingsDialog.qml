import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Desktop

// The "Настройки" dialog: the settings view. Its voice section holds the places
// "audio-device-settings" and "voice-hotkey-status" that the voice panel fills.
AppDialog {
    id: dialog
    required property AppFrame frame
    property QtObject preferences
    // The DesktopSettings controller; its dialogOpen follows the frame's flag.
    property QtObject settings
    title: "Настройки"
    size: "lg"

    DesktopSettingsView {
        width: parent.width
        settings: dialog.settings
        // The voice panel's pieces.
        audioDeviceSettings: null
        voiceHotkeyStatus: null
    }
}
