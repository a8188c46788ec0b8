import QtQuick
import QtQuick.Controls.Basic
import Lumetra.Voice

// Who is in a voice channel, under its row in the sidebar. `roster` is a VoiceRoster.
ListView {
    id: list
    required property var roster
    model: roster
    interactive: false
    implicitHeight: contentHeight
    Accessible.role: Accessible.List
    Accessible.name: "В голосовом канале"
    delegate: Row {
        spacing: 6
        Accessible.role: Accessible.ListItem
        Accessible.name: displayName
        Rectangle {
            width: 20; height: 20; radius: 10
            color: "#5B6EE1"
            Accessible.ignored: true
            Label { anchors.centerIn: parent; text: initials; color: "white"; font.pixelSize: 11 }
        }
        Label {
            text: displayName
            width: list.width - 80
            elide: Text.ElideRight
            color: "#A3A9B8"
            ToolTip.visible: nameHover.hovered
            ToolTip.text: displayName
            HoverHandler { id: nameHover }
        }
        Label { visible: megaAdmin; text: "MEGA"; font.pixelSize: 9; color: "#6C8CFF" }
    }
}
