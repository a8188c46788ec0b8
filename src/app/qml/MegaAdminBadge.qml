import QtQuick
import Lumetra.App

// Marks a mega admin. Compact: only the crown shows; the words are still read.
Rectangle {
    id: root
    property bool compact: false
    implicitWidth: row.implicitWidth + (compact ? 8 : 12)
    implicitHeight: 18
    radius: 4
    color: Theme.badgeSoft
    border.color: Qt.rgba(0.949, 0.757, 0.306, 0.35)
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: "MEGA ADMIN"

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Text {
            textFormat: Text.PlainText
            text: "♛"
            color: Theme.badge
            font.pixelSize: 12
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            visible: !root.compact
            text: " MEGA ADMIN"
            color: Theme.badge
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.weight: Theme.weightBold
            font.letterSpacing: 0.4
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }

    Tip.text: "MEGA ADMIN"
}
