import QtQuick
import Lumetra.App

// A view's error line: the info icon and the text, announced as an alert.
Rectangle {
    id: root
    property string text
    visible: text !== ""
    implicitHeight: visible ? Math.max(36, label.implicitHeight + 16) : 0
    radius: Theme.radiusControl
    color: Theme.dangerSoft
    border.color: Qt.rgba(0.898, 0.282, 0.302, 0.35)
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Icon {
        id: icon
        name: "info"
        size: 16
        color: Theme.danger
        anchors.left: parent.left
        anchors.leftMargin: Theme.space3
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: Theme.space2
        anchors.right: parent.right
        anchors.rightMargin: Theme.space3
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        Accessible.ignored: true
    }
}
