import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// One row of the channel tree: a category toggle, a text channel or a voice channel
// (with the roster under it while people are in it).
Column {
    id: row
    required property CommunitiesController controller
    property Component rosterComponent: null

    required property string channelId
    required property string name
    required property string kind
    required property int depth
    required property bool folded
    required property bool selected
    required property bool unread
    required property bool occupied
    required property var presence

    readonly property bool isCategory: kind === "category"
    readonly property bool isVoice: kind === "voice"

    Item {
        width: row.width
        height: row.isCategory ? 32 : 34

        Button {
            id: main
            anchors.fill: parent
            anchors.leftMargin: Theme.space2 + row.depth * Theme.space3
            anchors.rightMargin: Theme.space2
            focusPolicy: Qt.StrongFocus
            checkable: false
            checked: row.selected && !row.isCategory
            text: row.name
            Accessible.name: row.isVoice ? "Войти в голосовой канал " + row.name : row.name
            Accessible.role: Accessible.Button
            Accessible.checkable: !row.isCategory && !row.isVoice
            Accessible.checked: checked
            AccessibleExtras.expandable: row.isCategory
            AccessibleExtras.expanded: row.isCategory && !row.folded
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: row.isCategory ? row.controller.toggleCategory(row.channelId) : row.controller.clickChannel(row.channelId)

            contentItem: RowLayout {
                spacing: Theme.space2
                Icon {
                    name: row.isCategory ? (row.folded ? "chevronRight" : "chevronDown") : row.isVoice ? "speaker" : "hash"
                    size: row.isCategory ? 14 : 16
                    color: Theme.textMuted
                }
                Text {
                    Layout.fillWidth: true
                    text: row.isCategory ? row.name.toUpperCase() : row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.selected || row.unread || main.hovered ? Theme.textPrimary : Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: row.isCategory ? Theme.fontXs : Theme.fontMd
                    font.weight: row.unread || row.isCategory ? Theme.weightSemibold : Theme.weightRegular
                    font.letterSpacing: row.isCategory ? 0.4 : 0
                }
                Rectangle {
                    visible: row.unread && !row.isCategory
                    width: 8; height: 8; radius: 4
                    color: Theme.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Новые сообщения"
                }
                // Room for the row buttons
                Item { implicitWidth: buttons.visible ? buttons.width : 0 }
            }
            background: Rectangle {
                radius: Theme.radiusControl
                color: row.selected && !row.isCategory ? Theme.bgRaised : main.hovered && !row.isCategory ? Theme.overlayHover : "transparent"
                FocusRing { control: main }
            }
        }

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: Theme.space2 + 2
            anchors.verticalCenter: parent.verticalCenter
            visible: row.controller.rights.canManage
            spacing: 0
            IconButton {
                visible: row.isCategory
                size: 26
                iconSize: 14
                iconName: "plus"
                label: "Создать канал в " + row.name
                tip: "Создать канал"
                onClicked: row.controller.startNewChannel("text", row.channelId)
            }
            IconButton {
                size: 26
                iconSize: 14
                iconName: "pencil"
                label: "Изменить " + row.name
                tip: "Изменить"
                onClicked: row.controller.editChannel(row.channelId)
            }
        }
    }

    // The voice roster slot, filled by the voice view.
    Loader {
        x: Theme.space2 + (row.depth + 1) * Theme.space3
        width: row.width - x - Theme.space2
        active: row.isVoice && row.occupied && row.rosterComponent !== null
        sourceComponent: row.rosterComponent
        onLoaded: item.people = Qt.binding(() => row.presence)
    }
}
