import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// Everyone in the community, with the controls the viewer's rank allows on each row.
Column {
    id: section
    required property CommunitiesController controller
    spacing: Theme.space3

    SectionHeading { width: parent.width; text: "Участники " + section.controller.memberCount }
    Text {
        width: parent.width
        visible: section.controller.communityDescription !== ""
        text: section.controller.communityDescription
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
    }

    ListView {
        id: memberList
        width: parent.width
        height: Math.min(contentHeight, 440)
        clip: true
        spacing: Theme.space2
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: section.controller.memberRows
        delegate: RowLayout {
            id: memberRow
            required property string memberId
            required property string displayName
            required property string username
            required property string roleLabel
            required property bool megaAdmin
            required property bool own
            required property bool owner
            required property bool roleChooser
            required property bool roleBadge
            required property bool canKick
            required property bool canBan
            required property bool canTransfer
            required property var choices
            required property var choiceLabels
            required property int currentChoice
            width: memberList.width
            spacing: Theme.space2

            Avatar { name: memberRow.displayName; userId: memberRow.memberId; size: 36 }
            Column {
                Layout.fillWidth: true
                Row {
                    spacing: Theme.space1
                    Text {
                        text: memberRow.displayName + (memberRow.own ? " (вы)" : "")
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        font.weight: Theme.weightBold
                    }
                    MegaAdminBadge { visible: memberRow.megaAdmin; compact: true }
                }
                Text {
                    text: "@" + memberRow.username
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                }
            }
            ChoiceBox {
                id: chooser
                Layout.preferredWidth: 160
                visible: memberRow.roleChooser
                enabled: !section.controller.busy
                model: memberRow.choiceLabels
                currentIndex: memberRow.currentChoice
                Accessible.name: "Роль " + memberRow.displayName
                onActivated: index => {
                    const role = memberRow.choices[index]
                    // Shows the member's current role until the service accepted the new one.
                    currentIndex = Qt.binding(() => memberRow.currentChoice)
                    section.controller.changeRole(memberRow.memberId, role)
                }
            }
            Row {
                visible: memberRow.roleBadge
                spacing: Theme.space1
                Icon { visible: memberRow.owner; name: "crown"; size: 14; color: Theme.badge; anchors.verticalCenter: parent.verticalCenter }
                Text { text: memberRow.roleLabel; textFormat: Text.PlainText; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSm; anchors.verticalCenter: parent.verticalCenter }
            }
            IconButton {
                visible: memberRow.canKick
                enabled: !section.controller.busy
                iconName: "logout"
                label: "Исключить " + memberRow.displayName
                tip: "Исключить"
                onClicked: section.controller.kick(memberRow.memberId)
            }
            IconButton {
                visible: memberRow.canBan
                enabled: !section.controller.busy
                iconName: "ban"
                iconColor: Theme.danger
                label: "Заблокировать " + memberRow.displayName
                tip: "Заблокировать"
                onClicked: section.controller.ban(memberRow.memberId)
            }
            IconButton {
                visible: memberRow.canTransfer
                enabled: !section.controller.busy
                iconName: "crown"
                label: "Передать владение " + memberRow.displayName
                tip: "Передать владение"
                onClicked: section.controller.transferOwnership(memberRow.memberId)
            }
        }
    }
}
