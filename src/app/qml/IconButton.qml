import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A square button showing one icon; `label` is its accessible name and `tip`
// its tooltip text.
Button {
    id: control
    property string iconName
    property string label
    property string tip
    property int size: 32
    property int iconSize: Theme.iconSize
    property color iconColor: checked ? Theme.textPrimary : Theme.textSecondary
    Tip.text: tip

    implicitWidth: size
    implicitHeight: size
    padding: 0
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.name: label
    // Qt 6.4 emits nothing for the press action; a disabled button ignores it.
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.hovered && control.enabled ? Theme.textPrimary : control.iconColor
        }
    }
    background: Rectangle {
        radius: Theme.radiusControl
        color: control.down || control.checked ? Theme.overlayActive : control.hovered && control.enabled ? Theme.overlayHover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.motionFast } }
        FocusRing { control: control }
    }
}
