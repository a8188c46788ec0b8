import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// The signed-in layout's error: info icon, text, and "Скрыть".
Rectangle {
    id: root
    property string text
    signal dismiss()
    visible: text !== ""
    implicitHeight: Math.max(48, label.implicitHeight + 2 * Theme.space3)
    radius: Theme.radiusCard
    color: "#2A1F24"
    border.color: Qt.rgba(0.898, 0.282, 0.302, 0.45)
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Icon {
        id: icon
        name: "info"
        color: Theme.danger
        anchors.left: parent.left
        anchors.leftMargin: Theme.space4
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: Theme.space3
        anchors.right: close.left
        anchors.rightMargin: Theme.space2
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        Accessible.ignored: true
    }
    IconButton {
        id: close
        anchors.right: parent.right
        anchors.rightMargin: Theme.space2
        anchors.verticalCenter: parent.verticalCenter
        iconName: "x"
        label: "Скрыть"
        onClicked: root.dismiss()
    }
}
