import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A text button: "primary", "secondary", "danger" or "ghost", with an optional
// icon, and a spinner in place of the icon while busy.
Button {
    id: control
    property string kind: "primary"
    property string iconName
    property bool busy: false
    property string tip
    Tip.text: tip

    implicitHeight: Theme.controlHeight
    implicitWidth: Math.max(implicitHeight, contentItem.implicitWidth + leftPadding + rightPadding)
    leftPadding: Theme.space4
    rightPadding: Theme.space4
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    font.weight: Theme.weightSemibold
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.name: text
    AccessibleExtras.busy: busy
    // Qt 6.4 emits nothing for the press action; a disabled button ignores it.
    Accessible.onPressAction: if (enabled) clicked()

    readonly property color textColor: kind === "primary" || kind === "danger" ? Theme.textOnAccent : Theme.textPrimary

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.space2
        Spinner {
            running: control.busy
            size: 16
            color: control.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Icon {
            visible: !control.busy && control.iconName !== ""
            name: control.iconName
            size: 16
            color: control.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    }

    background: Rectangle {
        radius: Theme.radiusControl
        color: {
            if (control.kind === "primary")
                return control.down ? Theme.accentPressed : control.hovered && control.enabled ? Theme.accentHover : Theme.accent
            if (control.kind === "danger")
                return control.down ? Qt.darker(Theme.danger, 1.1) : Theme.danger
            if (control.kind === "secondary")
                return control.down ? Theme.overlayActive : control.hovered && control.enabled ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.05)
            return control.down ? Theme.overlayActive : control.hovered && control.enabled ? Theme.overlayHover : "transparent"
        }
        border.width: control.kind === "secondary" ? 1 : 0
        border.color: Theme.border
        Behavior on color { ColorAnimation { duration: Theme.motionFast } }
        FocusRing { control: control }
    }
}
