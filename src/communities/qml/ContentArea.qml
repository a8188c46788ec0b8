import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Chat
import Lumetra.Communities

// The open channel's view, or the placeholders.
Rectangle {
    id: area
    required property CommunitiesController controller
    property bool narrow: false
    color: Theme.bgContent

    // The two header controls handed to the channel view.
    Component {
        id: drawerButton
        IconButton {
            visible: area.narrow
            implicitWidth: area.narrow ? size : 0
            iconName: "menu"
            label: "Открыть каналы"
            tip: "Открыть каналы"
            onClicked: area.controller.drawerOpen = true
        }
    }
    Component {
        id: membersToggle
        IconButton {
            iconName: "users"
            label: "Список участников"
            tip: "Участники"
            checkable: false
            checked: area.controller.membersPanelShown
            Accessible.checkable: true
            Accessible.checked: checked
            onClicked: area.controller.toggleMembersPanel()
        }
    }

    // The open channel's view: each view controller the workspace opens gets an item of
    // its own, made with it and gone before it.
    Loader {
        id: channelView
        objectName: "channel-slot"
        anchors.fill: parent
        active: false
        property ChannelViewController shown: null
        function follow() {
            active = false
            shown = area.controller.openChannel.view
            active = shown !== null
        }
        Connections {
            target: area.controller.openChannel
            function onViewChanged() { channelView.follow() }
        }
        Component.onCompleted: follow()
        sourceComponent: ChannelView {
            controller: channelView.shown
            headerStart: drawerButton
            headerEnd: membersToggle
        }
    }

    // No channel open: the placeholders.
    Item {
        anchors.fill: parent
        visible: !channelView.active

        RowLayout {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            height: 56
            anchors.leftMargin: Theme.space3
            anchors.rightMargin: Theme.space3
            spacing: Theme.space2
            Loader { objectName: "placeholder-drawer-button"; sourceComponent: drawerButton; visible: area.narrow }
            Text {
                Layout.fillWidth: true
                text: area.controller.hasCommunity ? area.controller.communityName : "Добро пожаловать"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Loader { sourceComponent: membersToggle; visible: area.controller.hasCommunity; active: visible }
        }
        Rectangle { anchors.top: topBar.bottom; width: parent.width; height: 1; color: Theme.border }

        // With a community: choose a channel, or create the first one.
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.space6, 420)
            spacing: Theme.space3
            visible: area.controller.hasCommunity
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: area.controller.channelCount > 0 ? "Выберите канал" : "Здесь пока тихо"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXl
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: area.controller.channelCount > 0
                      ? "Откройте текстовый канал слева или зайдите в голосовой, чтобы поговорить."
                      : "Создайте первый канал, чтобы участникам было где общаться."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.space2
                LButton {
                    visible: area.controller.rights.canManage && area.controller.channelCount === 0
                    kind: "primary"
                    iconName: "plus"
                    text: "Создать канал"
                    onClicked: area.controller.startNewChannel("text", "")
                }
                LButton {
                    visible: area.controller.rights.canInvite
                    kind: "secondary"
                    iconName: "userPlus"
                    text: "Пригласить друзей"
                    onClicked: area.controller.openCommunityDialog("invites")
                }
            }
        }

        // Without a community: the welcome, except during the very first load.
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.space6, 520)
            spacing: Theme.space4
            visible: !area.controller.hasCommunity && !area.controller.firstLoad
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Соберите своих"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXxl
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Сообщество — это ваше пространство с текстовыми и голосовыми каналами. Создайте своё или вступите по коду приглашения."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
            }
            Flow {
                width: parent.width
                spacing: Theme.space3
                WelcomeCard {
                    width: (parent.width - Theme.space3) / 2 < 200 ? parent.width : (parent.width - Theme.space3) / 2
                    title: "Создать сообщество"
                    line: "Для своей команды или клана"
                    iconName: "plus"
                    onClicked: area.controller.openDialogNamed("create")
                }
                WelcomeCard {
                    width: (parent.width - Theme.space3) / 2 < 200 ? parent.width : (parent.width - Theme.space3) / 2
                    title: "Вступить по приглашению"
                    line: "Если друг прислал код или ссылку"
                    iconName: "link"
                    onClicked: area.controller.openDialogNamed("join")
                }
            }
        }
    }
}
