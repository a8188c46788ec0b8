import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
import Lumetra.Communities

// The community menu under the sidebar header.
Rectangle {
    id: menu
    required property CommunitiesController controller
    implicitHeight: items.implicitHeight + 2 * Theme.space1
    radius: Theme.radiusCard
    color: Theme.bgRaised
    border.color: Theme.border
    Accessible.role: Accessible.PopupMenu
    Accessible.name: menu.controller.communityName

    component MenuEntry: Button {
        id: entry
        property color tint: Theme.textPrimary
        property string iconName
        width: parent ? parent.width : 0
        implicitHeight: 34
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.MenuItem
        Accessible.name: text
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: Row {
            spacing: Theme.space2
            leftPadding: Theme.space2
            Icon { name: entry.iconName; size: 16; color: entry.tint; anchors.verticalCenter: parent.verticalCenter; visible: entry.iconName !== "" }
            Text {
                text: entry.text
                textFormat: Text.PlainText
                color: entry.tint
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            radius: Theme.radiusControl
            color: entry.down ? Theme.overlayActive : entry.hovered ? Theme.overlayHover : "transparent"
            FocusRing { control: entry }
        }
    }
    component Separator: Rectangle { width: parent ? parent.width : 0; height: 1; color: Theme.border }

    Column {
        id: items
        x: Theme.space1
        y: Theme.space1
        width: menu.width - 2 * Theme.space1
        spacing: 2

        MenuEntry {
            visible: menu.controller.rights.canInvite
            text: "Пригласить друзей"
            iconName: "userPlus"
            tint: Theme.accent
            onClicked: menu.controller.openCommunityDialog("invites")
        }
        MenuEntry {
            text: menu.controller.rights.canManage ? "Настройки сообщества" : "О сообществе"
            iconName: "settings"
            onClicked: menu.controller.openSettingsOrAbout()
        }
        MenuEntry {
            text: "Участники"
            iconName: "users"
            onClicked: menu.controller.openCommunityDialog("members")
        }
        Separator { visible: menu.controller.rights.canManage }
        MenuEntry {
            visible: menu.controller.rights.canManage
            text: "Создать канал"
            iconName: "hash"
            onClicked: menu.controller.startNewChannel("text", "")
        }
        MenuEntry {
            visible: menu.controller.rights.canManage
            text: "Создать категорию"
            iconName: "folder"
            onClicked: menu.controller.startNewChannel("category", "")
        }
        Separator {}
        MenuEntry {
            text: menu.controller.rights.isOwner ? "Удалить сообщество" : "Покинуть сообщество"
            iconName: menu.controller.rights.isOwner ? "trash" : "logout"
            tint: Theme.danger
            onClicked: menu.controller.leaveOrDeleteCommunity()
        }
    }
}
