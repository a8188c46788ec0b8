import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// A hotkey row: its label and the key button of the key recorder. While this
// button records, its key presses go to the recorder and nowhere else.
RowLayout {
    id: root
    property QtObject settings
    property string label
    property string key          // "microphoneHotkey" or "audioHotkey"
    property string hotkey
    readonly property bool recording: settings.recordingKey === key

    spacing: Theme.space3

    Text {
        Layout.fillWidth: true
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        Accessible.ignored: true
    }

    Button {
        id: keyButton
        objectName: root.key + "-button"
        text: root.recording ? "Нажмите сочетание…" : root.hotkey
        checkable: false
        focusPolicy: Qt.StrongFocus
        implicitHeight: 32
        leftPadding: Theme.space3
        rightPadding: Theme.space3
        font.family: Theme.monoFamily
        font.pixelSize: Theme.fontSm
        Accessible.role: Accessible.Button
        Accessible.name: root.label + ": " + text
        Accessible.checkable: true
        Accessible.checked: root.recording
        Accessible.onPressAction: if (enabled) clicked()
        onClicked: {
            forceActiveFocus(Qt.MouseFocusReason)
            root.settings.recordButtonClicked(root.key)
        }
        onActiveFocusChanged: if (!activeFocus && root.recording) root.settings.stopRecording()
        Keys.onPressed: function(event) {
            if (root.recording)
                event.accepted = root.settings.keyEvent(event.nativeScanCode, event.key, event.text,
                                                        event.modifiers, event.isAutoRepeat, false)
        }
        Keys.onReleased: function(event) {
            if (root.recording)
                event.accepted = root.settings.keyEvent(event.nativeScanCode, event.key, event.text,
                                                        event.modifiers, event.isAutoRepeat, true)
        }
        contentItem: Text {
            text: keyButton.text
            textFormat: Text.PlainText
            color: root.recording ? Theme.accent : Theme.textPrimary
            font: keyButton.font
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 120
            radius: Theme.radiusControl
            color: root.recording ? Theme.accentSoft : Theme.bgInput
            border.color: root.recording ? Theme.accent : Theme.borderStrong
            border.width: 1
            FocusRing { control: keyButton }
        }
    }
}
