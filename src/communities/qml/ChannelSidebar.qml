import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// The selected community's header (with its menu button), description and channel
// tree, and the dock at the foot.
Rectangle {
    id: sidebar
    required property CommunitiesController controller
    property Component rosterComponent: null
    default property alias dock: dockSlot.data
    color: Theme.bgSidebar
    Accessible.role: Accessible.Pane
    Accessible.name: "Каналы"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Button {
                id: headerButton
                anchors.fill: parent
                anchors.margins: Theme.space2
                visible: sidebar.controller.hasCommunity
                text: sidebar.controller.communityName
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Accessible.role: Accessible.ButtonMenu
                AccessibleExtras.expandable: true
                AccessibleExtras.expanded: sidebar.controller.menuOpen
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: sidebar.controller.toggleMenu()
                contentItem: RowLayout {
                    spacing: Theme.space2
                    Text {
                        Layout.fillWidth: true
                        text: headerButton.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontLg
                        font.weight: Theme.weightSemibold
                    }
                    Icon {
                        name: sidebar.controller.menuOpen ? "x" : "chevronDown"
                        size: 16
                        color: Theme.textSecondary
                    }
                }
                background: Rectangle {
                    radius: Theme.radiusControl
                    color: headerButton.hovered || sidebar.controller.menuOpen ? Theme.overlayHover : "transparent"
                    FocusRing { control: headerButton }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: Theme.space4
                visible: !sidebar.controller.hasCommunity
                text: "Lumetra"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontLg
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
        }

        // Without a community
        Text {
            Layout.fillWidth: true
            Layout.margins: Theme.space4
            visible: !sidebar.controller.hasCommunity
            text: "Здесь появятся каналы, когда вы создадите сообщество или вступите в него."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }

        ListView {
            id: tree
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sidebar.controller.hasCommunity
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.controller.channelTree
            spacing: 2
            ScrollBar.vertical: ScrollBar {}

            header: Column {
                width: tree.width
                spacing: Theme.space2
                topPadding: Theme.space3
                bottomPadding: Theme.space2
                Text {
                    x: Theme.space4
                    width: parent.width - 2 * Theme.space4
                    visible: sidebar.controller.communityDescription !== ""
                    text: sidebar.controller.communityDescription
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
                Text {
                    x: Theme.space4
                    width: parent.width - 2 * Theme.space4
                    visible: sidebar.controller.channelCount === 0
                    text: "Каналов пока нет."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
                LButton {
                    x: Theme.space4
                    visible: sidebar.controller.channelCount === 0 && sidebar.controller.rights.canManage
                    kind: "secondary"
                    iconName: "plus"
                    text: "Создать канал"
                    onClicked: sidebar.controller.startNewChannel("text", "")
                }
            }

            delegate: ChannelRowDelegate {
                width: tree.width
                controller: sidebar.controller
                rosterComponent: sidebar.rosterComponent
            }
        }

        Item { Layout.fillHeight: true; visible: !tree.visible }

        Column {
            id: dockSlot
            Layout.fillWidth: true
        }
    }
}
