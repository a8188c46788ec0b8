import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A labelled text field with an optional hint and the form check's message.
Column {
    id: root
    property string label
    property string hint
    property string error
    property alias text: field.text
    property alias placeholder: field.placeholderText
    property alias echoMode: field.echoMode
    property alias maximumLength: field.maximumLength
    property alias field: field
    property alias inputMethodHints: field.inputMethodHints
    property Item trailing: null
    signal accepted()
    signal edited()
    spacing: 6

    Text {
        text: root.label
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        font.weight: Theme.weightSemibold
        font.letterSpacing: 0.3
        Accessible.ignored: true
    }

    TextField {
        id: field
        width: parent.width
        implicitHeight: Theme.controlHeight
        leftPadding: Theme.space3
        rightPadding: Theme.space3 + (root.trailing ? root.trailing.width + Theme.space1 : 0)
        color: Theme.textPrimary
        placeholderTextColor: Theme.textMuted
        selectionColor: Theme.accent
        selectedTextColor: "#FFFFFF"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        selectByMouse: true
        Accessible.name: root.label
        // Qt 6.4 drops Accessible.name while the field is masked.
        AccessibleExtras.label: root.label
        Accessible.description: root.error !== "" ? root.error : root.hint
        onAccepted: root.accepted()
        onTextEdited: root.edited()
        background: Rectangle {
            radius: Theme.radiusControl
            color: Theme.bgInput
            border.width: 1
            border.color: root.error !== "" ? Theme.danger : field.activeFocus ? Theme.accent : field.hovered ? Theme.borderStrong : Theme.border
            Behavior on border.color { ColorAnimation { duration: Theme.motionFast } }
        }
        Component.onCompleted: if (root.trailing) {
            root.trailing.parent = field
            root.trailing.anchors.right = field.right
            root.trailing.anchors.rightMargin = 4
            root.trailing.anchors.verticalCenter = field.verticalCenter
        }
    }

    Text {
        visible: root.error !== ""
        width: parent.width
        text: root.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Text {
        visible: root.hint !== "" && root.error === ""
        width: parent.width
        text: root.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
    }
}
