import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A rail tile: a community's initials on its tone, or an action's icon. The selected
// community's tile carries the accent pill and reports itself as the current page.
Button {
    id: control
    property string label
    property string letters
    property int toneIndex: -1
    property string iconName
    property bool current: false
    Tip.text: label

    implicitWidth: 48
    implicitHeight: 48
    padding: 0
    focusPolicy: Qt.StrongFocus
    checkable: false
    checked: current
    Accessible.name: label
    Accessible.role: Accessible.Button
    Accessible.checkable: current
    Accessible.checked: current
    Accessible.description: current ? "Текущая страница" : ""
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: control.iconName === ""
            text: control.letters
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontLg
            font.weight: Theme.weightSemibold
        }
        Icon {
            anchors.centerIn: parent
            visible: control.iconName !== ""
            name: control.iconName
            color: Theme.success
        }
    }
    background: Rectangle {
        radius: control.current || control.hovered ? Theme.radiusTileSelected : Theme.radiusTile
        color: control.toneIndex >= 0 ? Theme.tone(control.toneIndex) : (control.hovered ? Theme.overlayActive : Theme.bgRaised)
        Behavior on radius { NumberAnimation { duration: Theme.motionFast } }
        Rectangle {
            x: -12
            width: 4
            radius: 2
            height: control.current ? 36 : (control.hovered ? 16 : 0)
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.accent
            visible: height > 0
        }
        FocusRing { control: control }
    }
}
