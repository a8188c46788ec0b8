import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Desktop
import Lumetra.Voice

// The "Настройки" dialog: the settings view. Its voice section holds the places
// "audio-device-settings" and "voice-hotkey-status" that the voice panel fills.
AppDialog {
    id: dialog
    required property AppFrame frame
    property QtObject preferences
    // The DesktopSettings controller; its dialogOpen follows the frame's flag.
    property QtObject settings
    // The frame's voice; its `panel` exists while signed in and fills the voice places.
    property QtObject voice: null
    readonly property QtObject voicePanel: voice ? voice.panel : null
    title: "Настройки"
    size: "lg"

    DesktopSettingsView {
        width: parent.width
        settings: dialog.settings
        // The voice panel's pieces, while signed in.
        audioDeviceSettings: dialog.voicePanel ? deviceSettings : null
        voiceHotkeyStatus: dialog.voicePanel ? hotkeyStatus : null
    }
    Component {
        id: deviceSettings
        AudioDeviceSettings { devices: dialog.voicePanel ? dialog.voicePanel.devices : null }
    }
    Component {
        id: hotkeyStatus
        VoiceHotkeyStatus { session: dialog.voicePanel ? dialog.voicePanel.session : null }
    }
}
