import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
import Lumetra.Communities

// The selected community's members, grouped by role.
Rectangle {
    id: panel
    required property CommunitiesController controller
    property bool overlay: false
    color: Theme.bgSidebar
    Accessible.role: Accessible.Pane
    Accessible.name: "Участники сообщества"
    Rectangle { width: 1; height: parent.height; color: Theme.border }

    ListView {
        id: list
        anchors.fill: parent
        anchors.leftMargin: 1
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.controller.memberGroups
        ScrollBar.vertical: ScrollBar {}
        topMargin: Theme.space3
        bottomMargin: Theme.space3

        delegate: Item {
            id: entry
            required property bool heading
            required property string memberId
            required property string text
            required property string username
            required property bool megaAdmin
            required property bool owner
            width: list.width
            height: heading ? 32 : 48

            Text {
                visible: entry.heading
                x: Theme.space4
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.space1
                text: entry.text
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Row {
                visible: !entry.heading
                x: Theme.space3
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space2
                Avatar { name: entry.text; userId: entry.memberId; size: 32; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: list.width - 32 - 3 * Theme.space3 - 24
                    Row {
                        spacing: Theme.space1
                        Text {
                            text: entry.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, list.width - 140)
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            font.weight: Theme.weightBold
                        }
                        Icon { visible: entry.owner; name: "crown"; size: 14; color: Theme.badge }
                        MegaAdminBadge { visible: entry.megaAdmin; compact: true }
                    }
                    Text {
                        text: "@" + entry.username
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            height: manage.visible ? manage.height + 2 * Theme.space3 : 0
            LButton {
                id: manage
                visible: panel.controller.rights.canInvite
                anchors.centerIn: parent
                kind: "secondary"
                width: Math.min(implicitWidth, list.width - 2 * Theme.space3)
                text: "Управление участниками"
                onClicked: panel.controller.openCommunityDialog("members")
            }
        }
    }
}
