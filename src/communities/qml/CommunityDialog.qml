import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// The community dialog: the section list on the left, the chosen section's pane on the
// right, the leave or delete button under the list.
AppDialog {
    id: dialog
    required property CommunitiesController controller
    property string userId
    title: controller.communityName
    size: "lg"
    isOpen: controller.openDialog === "community" && controller.hasCommunity
    onDismissed: if (controller.openDialog === "community") controller.closeDialog()

    Component { id: overview; OverviewSection { controller: dialog.controller } }
    Component { id: invitesSection; InvitesSection { controller: dialog.controller } }
    Component { id: membersSection; MembersSection { controller: dialog.controller } }
    Component { id: bansSection; BansSection { controller: dialog.controller } }

    Row {
        id: columns
        width: parent.width
        spacing: Theme.space6

        Column {
            id: sectionList
            width: 200
            spacing: 2
            Accessible.role: Accessible.List
            Accessible.name: "Разделы"
            Repeater {
                model: dialog.controller.sections
                delegate: Button {
                    id: entry
                    required property var modelData
                    width: sectionList.width
                    implicitHeight: 36
                    text: modelData.label
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: modelData.count >= 0 ? modelData.label + " " + modelData.count : modelData.label
                    Accessible.role: Accessible.ListItem
                    Accessible.selected: modelData.current
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: dialog.controller.chooseSection(modelData.key)
                    contentItem: Item {
                        Text {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.label
                            textFormat: Text.PlainText
                            color: entry.modelData.current ? Theme.textPrimary : Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            font.weight: entry.modelData.current ? Theme.weightSemibold : Theme.weightRegular
                        }
                        Text {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.modelData.count >= 0
                            text: entry.modelData.count
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                        }
                    }
                    background: Rectangle {
                        radius: Theme.radiusControl
                        color: entry.modelData.current ? Theme.overlayActive : entry.hovered ? Theme.overlayHover : "transparent"
                        FocusRing { control: entry }
                    }
                }
            }
            Item { width: 1; height: Theme.space6 }
            LButton {
                kind: "danger"
                text: dialog.controller.rights.isOwner ? "Удалить" : "Покинуть"
                enabled: !dialog.controller.busy
                onClicked: dialog.controller.leaveOrDeleteCommunity()
            }
        }

        Column {
            width: columns.width - sectionList.width - columns.spacing
            spacing: Theme.space4
            AlertLine { width: parent.width; text: dialog.controller.errorText }
            // Sections are built only while the dialog shows them.
            Loader {
                width: parent.width
                active: dialog.opened
                sourceComponent: dialog.controller.shownSection === "overview" ? overview
                    : dialog.controller.shownSection === "invites" ? invitesSection
                    : dialog.controller.shownSection === "bans" ? bansSection : membersSection
            }
        }
    }
}
