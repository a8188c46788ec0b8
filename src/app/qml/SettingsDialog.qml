import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Voice

// The "Настройки" dialog. Its sections come with the settings view; the voice
// section already holds the places the voice panel fills.
AppDialog {
    id: dialog
    required property AppFrame frame
    property QtObject preferences
    // The frame's voice; its `panel` exists while signed in and fills the voice places.
    property QtObject voice: null
    readonly property QtObject voicePanel: voice ? voice.panel : null
    title: "Настройки"
    size: "lg"

    Item {
        width: parent.width
        implicitHeight: content.implicitHeight
        Accessible.role: Accessible.Pane
        Accessible.name: "Настройки приложения"

        ColumnLayout {
            id: content
            width: parent.width
            spacing: Theme.space4

            Text {
                text: "Голос"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                text: "Устройства"
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                font.weight: Theme.weightSemibold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.6
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Column {
                objectName: "audio-device-settings"
                Layout.fillWidth: true
                spacing: Theme.space3
                Repeater {
                    model: dialog.voicePanel ? [dialog.voicePanel] : []
                    AudioDeviceSettings { required property QtObject modelData; width: parent.width; devices: modelData.devices }
                }
            }
            Column {
                objectName: "voice-hotkey-status"
                Layout.fillWidth: true
                spacing: Theme.space2
                Repeater {
                    model: dialog.voicePanel ? [dialog.voicePanel] : []
                    VoiceHotkeyStatus { required property QtObject modelData; width: parent.width; session: modelData.session }
                }
            }
        }
    }
}
