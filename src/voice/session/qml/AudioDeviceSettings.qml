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
            Label { text: modelData.label }
            ComboBox {
                Layout.fillWidth: true
                enabled: root.devices.enabled
                model: options
                textRole: "label"
                valueRole: "value"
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
        visible: root.devices.deviceError !== ""
        text: "ⓘ " + root.devices.deviceError
        color: "#E5484D"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.devices.deviceError
    }
}
