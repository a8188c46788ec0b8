import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// The channel view of the selected text channel, or the placeholders.
Rectangle {
    id: area
    required property CommunitiesController controller
    property bool narrow: false
    property string userId
    property Component channelViewComponent: null
    color: Theme.bgContent

    readonly property string textChannelId: controller.selectedTextChannelId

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

    // A new channel view for every change of the selected text channel.
    Loader {
        id: channelView
        anchors.fill: parent
        property string loadedFor: ""
        function reload() {
            sourceComponent = null
            loadedFor = area.textChannelId
            if (area.textChannelId !== "" && area.channelViewComponent !== null)
                sourceComponent = area.channelViewComponent
        }
        Connections {
            target: area
            function onTextChannelIdChanged() { channelView.reload() }
            function onChannelViewComponentChanged() { channelView.reload() }
        }
        Component.onCompleted: reload()
        onLoaded: {
            const v = item
            if ("channel" in v) v.channel = Qt.binding(() => area.controller.selectedTextChannel)
            if ("userId" in v) v.userId = area.userId
            if ("canModerate" in v) v.canModerate = Qt.binding(() => area.controller.roleRank >= 1)
            if ("leading" in v) v.leading = drawerButton
            if ("trailing" in v) v.trailing = membersToggle
            if (v.read) v.read.connect(() => area.controller.channelRead(loadedFor))
            if (v.sessionExpired) v.sessionExpired.connect(() => area.controller.reportSessionExpired())
        }
    }

    // The slot stays empty while no channel view is plugged in.
    Item {
        anchors.fill: parent
        visible: area.textChannelId === "" || area.channelViewComponent === null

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
                    visible: area.controller.canManage && area.controller.channelCount === 0
                    kind: "primary"
                    iconName: "plus"
                    text: "Создать канал"
                    onClicked: area.controller.startNewChannel("text", "")
                }
                LButton {
                    visible: area.controller.canInvite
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
