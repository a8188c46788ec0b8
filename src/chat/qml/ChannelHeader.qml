import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Chat

// The channel header: a place for the communities view, the title, the topic, the
// presence indicator, the search form and a second place at the end.
Rectangle {
    id: header
    required property ChannelViewController controller
    property real windowWidth: width
    property Component startComponent
    property Component endComponent

    implicitHeight: 52
    color: Theme.bgContent

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space4
        anchors.rightMargin: Theme.space3
        spacing: Theme.space2

        Loader {
            sourceComponent: header.startComponent
            active: header.startComponent !== null
            visible: active
        }

        Icon { name: "hash"; size: 20; color: Theme.textMuted }
        Text {
            text: header.controller.channel.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.maximumWidth: 240
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontLg
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Rectangle {
            visible: topic.visible
            width: 1; height: 20
            color: Theme.border
        }
        Text {
            id: topic
            Layout.fillWidth: true
            visible: header.controller.channel.description !== "" && header.windowWidth > Theme.breakpointWide
            text: header.controller.channel.description
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            Tip.text: text
        }
        Item { Layout.fillWidth: true; visible: !topic.visible }

        // Presence.
        Row {
            visible: header.windowWidth > Theme.breakpointNarrow
            spacing: Theme.space2
            Accessible.role: Accessible.StatusBar
            Accessible.name: header.controller.presenceText
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: header.controller.live ? Theme.success : Theme.textMuted
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: header.controller.presenceText
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                Accessible.ignored: true
            }
        }

        // Search.
        Rectangle {
            implicitWidth: 220
            implicitHeight: 32
            radius: Theme.radiusControl
            color: Theme.bgInput
            border.color: field.activeFocus ? Theme.accent : Theme.border
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.space2
                anchors.rightMargin: 2
                spacing: Theme.space1
                Icon { name: "search"; size: 16; color: Theme.textMuted }
                TextField {
                    id: field
                    Layout.fillWidth: true
                    placeholderText: "Поиск"
                    placeholderTextColor: Theme.textMuted
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    maximumLength: 80
                    enabled: !header.controller.userLoading
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    Accessible.name: "Поиск сообщений"
                    text: header.controller.searchInput
                    onTextEdited: header.controller.searchInput = text
                    onAccepted: header.controller.submitSearch()
                    Keys.onEscapePressed: header.controller.clearSearch()
                }
                IconButton {
                    visible: field.text !== "" || header.controller.activeSearch !== ""
                    size: 26
                    iconSize: 14
                    iconName: "x"
                    label: "Очистить поиск"
                    tip: "Очистить поиск"
                    enabled: !header.controller.userLoading
                    onClicked: header.controller.clearSearch()
                }
            }
        }

        Loader {
            sourceComponent: header.endComponent
            active: header.endComponent !== null
            visible: active
        }
    }
}
