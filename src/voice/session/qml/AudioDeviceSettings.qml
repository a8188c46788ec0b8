import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The two device selectors of the settings dialog's voice section. `devices` is the
// session's AudioDeviceState.
ColumnLayout {
    id: root
    required property var devices

    Repeater {
        model: [
            { kind: "audioinput", label: "Микрофон" },
            { kind: "audiooutput", label: "Вывод звука" }
        ]
        ColumnLayout {
            required property var modelData
            readonly property var options: modelData.kind === "audioinput" ? root.devices.inputOptions : root.devices.outputOptions
            readonly property string selection: modelData.kind === "audioinput" ? root.devices.inputSelection : root.devices.outputSelection
            Label { textFormat: Text.PlainText; text: modelData.label }
            ComboBox {
                id: box
                Layout.fillWidth: true
                enabled: root.devices.enabled
                model: options
                textRole: "label"
                valueRole: "value"
                // Device names are shown as written.
                delegate: ItemDelegate {
                    id: option
                    required property var modelData
                    required property int index
                    width: box.width
                    highlighted: box.highlightedIndex === index
                    contentItem: Text {
                        text: option.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: option.highlighted ? option.palette.highlightedText : option.palette.text
                        font: box.font
                    }
                }
                currentIndex: options.findIndex(o => o.value === selection)
                Accessible.name: modelData.label
                onActivated: (i) => {
                    root.devices.select(modelData.kind, options[i].value)
                    currentIndex = Qt.binding(() => options.findIndex(o => o.value === selection))
                }
            }
        }
    }
    Label {
        textFormat: Text.PlainText
        visible: root.devices.deviceError !== ""
        text: "ⓘ " + root.devices.deviceError
        color: "#E5484D"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.devices.deviceError
    }
}
