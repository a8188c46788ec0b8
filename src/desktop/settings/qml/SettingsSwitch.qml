import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// One settings row: a label, an optional hint below it, and a switch. The switch
// shows `value`; a flip asks for the new state with `requested`, and the switch
// goes back to `value` when `resync` fires (a refused or finished action).
RowLayout {
    id: root
    property string label
    property string hint
    property bool value
    property alias switchEnabled: control.enabled
    signal requested(bool on)

    function resync() { control.checked = Qt.binding(function() { return root.value }) }

    spacing: Theme.space3

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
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
        Text {
            Layout.fillWidth: true
            visible: root.hint !== ""
            text: root.hint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            Accessible.ignored: true
        }
    }

    Switch {
        id: control
        checked: root.value
        focusPolicy: Qt.StrongFocus
        opacity: enabled ? 1 : Theme.disabledOpacity
        Accessible.role: Accessible.CheckBox
        Accessible.name: root.label
        Accessible.description: root.hint
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.onPressAction: if (enabled) { toggle(); toggled() }
        Accessible.onToggleAction: { toggle(); toggled() }
        onToggled: root.requested(checked)
        indicator: Rectangle {
            implicitWidth: 40
            implicitHeight: 22
            x: control.leftPadding
            y: parent.height / 2 - height / 2
            radius: height / 2
            color: control.checked ? Theme.accent : Theme.bgInput
            border.color: control.checked ? Theme.accent : Theme.borderStrong
            Rectangle {
                x: control.checked ? parent.width - width - 3 : 3
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: Theme.textPrimary
                Behavior on x { NumberAnimation { duration: Theme.motionFast } }
            }
            FocusRing { control: control }
        }
    }
}
