import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
import Lumetra.Communities

// One button per community, then the create and join buttons.
Rectangle {
    id: rail
    required property CommunitiesController controller
    color: Theme.bgRail
    Tip.rail: true
    Accessible.role: Accessible.Pane
    Accessible.name: "Сообщества"

    Flickable {
        anchors.fill: parent
        anchors.topMargin: Theme.space3
        contentHeight: column.implicitHeight + Theme.space3
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: parent.width
            spacing: Theme.space2

            Repeater {
                model: rail.controller.communities
                delegate: RailButton {
                    required property string communityId
                    required property string name
                    required property string initials
                    required property int tone
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    label: name
                    letters: initials
                    toneIndex: tone
                    current: communityId === rail.controller.selectedCommunityId
                    onClicked: rail.controller.clickCommunity(communityId)
                }
            }

            Rectangle {
                width: 32; height: 2; radius: 1
                color: Theme.border
                anchors.horizontalCenter: parent.horizontalCenter
            }

            RailButton {
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Создать сообщество"
                iconName: "plus"
                onClicked: rail.controller.openDialogNamed("create")
            }
            RailButton {
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Вступить по приглашению"
                iconName: "link"
                onClicked: rail.controller.openDialogNamed("join")
            }
        }
    }
}
