import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// One message of the history with the dividers that precede it, its reactions and its
// toolbar. User text is always plain text. The message takes the focus when it is the
// history's current one: R, E, Delete and + act on it, Menu and Shift+F10 open its menu,
// and its actions are accessible actions too. Whatever an entry shows only now and then
// (the dividers, the avatar and name line of the first of a group, the quote, the edited
// mark, the reactions, the focus mark and the toolbar) is built only while it is shown:
// a busy channel keeps many entries alive, most of them grouped plain lines.
FocusScope {
    id: entry
    required property var controller
    required property string messageId
    required property string authorId
    required property string authorName
    required property bool megaAdmin
    required property string body
    required property bool edited
    required property string editedTooltip
    required property bool hasReply
    required property string replyText
    required property var reactions
    required property var myEmojis
    required property bool newDay
    required property string dayLabel
    required property bool newMessages
    required property bool grouped
    required property string metaTime
    required property string shortTime
    required property string fullTime
    required property bool canEdit
    required property bool canDelete
    required property bool highlighted
    required property bool pickerOpen

    readonly property bool busy: controller.busy
    // Set by the toolbar while the keyboard focus is inside it (in the reaction picker).
    property bool toolbarFocused: false
    readonly property bool toolbarShown: hover.hovered || pickerOpen || card.activeFocus || toolbarFocused
    // The actions of the message, as its menu and assistive technology offer them.
    readonly property var actions: ["Ответить", "Добавить реакцию"]
        .concat(canEdit ? ["Изменить"] : []).concat(canDelete ? ["Удалить"] : [])
    // Asks the history to open the message's menu with `actions` at `item`.
    signal menuRequested(string messageId, var actions, Item item)

    focus: ListView.isCurrentItem

    implicitHeight: column.implicitHeight
    height: implicitHeight

    HoverHandler { id: hover }

    Column {
        id: column
        width: parent.width

        // Day divider.
        Loader {
            active: entry.newDay
            visible: active
            width: parent.width
            sourceComponent: Item {
                height: 36
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    x: Theme.space4
                    width: parent.width - 2 * Theme.space4
                    height: 1
                    color: Theme.border
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: dayText.implicitWidth + 2 * Theme.space3
                    height: 20
                    radius: 10
                    color: Theme.bgContent
                    Text {
                        id: dayText
                        anchors.centerIn: parent
                        text: entry.dayLabel
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        font.weight: Theme.weightSemibold
                    }
                }
                Accessible.role: Accessible.Separator
                Accessible.name: entry.dayLabel
            }
        }

        // New-messages divider.
        Loader {
            active: entry.newMessages
            visible: active
            width: parent.width
            sourceComponent: Item {
                height: 24
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    x: Theme.space4
                    width: parent.width - 2 * Theme.space4 - newText.implicitWidth - Theme.space2
                    height: 1
                    color: Theme.danger
                }
                Text {
                    id: newText
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.space4
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Новые сообщения"
                    textFormat: Text.PlainText
                    color: Theme.danger
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    font.weight: Theme.weightSemibold
                }
                Accessible.role: Accessible.Separator
                Accessible.name: "Новые сообщения"
            }
        }

        // The message.
        Rectangle {
            id: card
            width: parent.width
            height: content.implicitHeight + (entry.grouped ? 2 : Theme.space2) + Theme.space1
            color: entry.highlighted ? Theme.accentSoft : hover.hovered || activeFocus ? Theme.overlayHover : "transparent"
            focus: true
            Accessible.role: Accessible.ListItem
            Accessible.name: entry.authorName + ": " + entry.body
            Accessible.focusable: true
            AccessibleExtras.actions: entry.actions
            AccessibleExtras.onTriggered: (name) => entry.controller.messageAction(entry.messageId, name)
            Keys.onPressed: (event) => {
                if (entry.controller.messageKey(entry.messageId, event.key, event.modifiers)) {
                    event.accepted = true
                } else if (event.key === Qt.Key_Menu
                           || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    entry.menuRequested(entry.messageId, entry.actions, card)
                    event.accepted = true
                }
            }

            Loader {
                active: card.activeFocus
                anchors.fill: parent
                sourceComponent: FocusRing { control: card; visible: true; anchors.margins: 1 }
            }

            // Avatar, or the short time of a grouped message while the pointer is over it.
            Item {
                id: gutter
                x: Theme.space4
                y: entry.grouped ? 2 : Theme.space2
                width: 40
                height: entry.grouped ? 20 : 40
                Loader {
                    active: !entry.grouped
                    sourceComponent: Avatar {
                        size: 40
                        name: entry.authorName
                        userId: entry.authorId
                    }
                }
                Loader {
                    active: entry.grouped && hover.hovered
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: Text {
                        text: entry.shortTime
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        Tip.text: entry.fullTime
                    }
                }
            }

            Column {
                id: content
                anchors.left: gutter.right
                anchors.leftMargin: Theme.space3
                anchors.right: parent.right
                anchors.rightMargin: Theme.space4
                y: entry.grouped ? 2 : Theme.space2
                spacing: 2

                // Quote of the answered message.
                Loader {
                    active: entry.hasReply
                    visible: active
                    width: parent.width
                    sourceComponent: Row {
                        spacing: Theme.space1
                        Icon { name: "reply"; size: 12; color: Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            width: parent.width - 16
                            text: entry.replyText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                            font.italic: entry.replyText === "Сообщение удалено"
                        }
                    }
                }

                // Name line.
                Loader {
                    active: !entry.grouped
                    visible: active
                    sourceComponent: Row {
                        spacing: Theme.space2
                        Text {
                            text: entry.authorName
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            font.weight: Theme.weightBold
                        }
                        MegaAdminBadge {
                            visible: entry.megaAdmin
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.metaTime
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                            Tip.text: entry.fullTime
                        }
                    }
                }

                // Body, with the edited mark after it.
                Flow {
                    width: parent.width
                    Text {
                        width: Math.min(implicitWidth, parent.width)
                        text: entry.body
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        lineHeight: Theme.lineHeight
                    }
                    Loader {
                        active: entry.edited
                        visible: active
                        sourceComponent: Text {
                            text: " (изменено)"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXs
                            topPadding: 3
                            Tip.text: entry.editedTooltip
                        }
                    }
                }

                // Reaction chips.
                Loader {
                    active: entry.reactions.length > 0
                    visible: active
                    width: parent.width
                    sourceComponent: Flow {
                        spacing: Theme.space1
                        topPadding: 2
                        Repeater {
                            model: entry.reactions
                            delegate: Button {
                                id: chip
                                required property var modelData
                                checkable: false
                                checked: modelData.mine
                                enabled: !entry.busy
                                // The history is one Tab stop; + opens the same choices.
                                focusPolicy: Qt.NoFocus
                                implicitHeight: 24
                                leftPadding: Theme.space2
                                rightPadding: Theme.space2
                                topPadding: 0
                                bottomPadding: 0
                                opacity: enabled ? 1 : Theme.disabledOpacity
                                Accessible.name: "Реакция " + modelData.emoji + ": " + modelData.count
                                Accessible.checkable: true
                                Accessible.checked: modelData.mine
                                Accessible.onPressAction: if (enabled) clicked()
                                contentItem: Text {
                                    text: chip.modelData.emoji + " " + chip.modelData.count
                                    textFormat: Text.PlainText
                                    color: chip.modelData.mine ? Theme.textPrimary : Theme.textSecondary
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSm
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle {
                                    radius: 12
                                    color: chip.modelData.mine ? Theme.accentSoft : Theme.bgRaised
                                    border.color: chip.modelData.mine ? Theme.accent : Theme.border
                                }
                                onClicked: entry.controller.toggleReaction(entry.messageId, modelData.emoji)
                            }
                        }
                    }
                }
            }

            // Toolbar.
            Loader {
                id: toolbar
                active: entry.toolbarShown
                anchors.right: parent.right
                anchors.rightMargin: Theme.space4
                y: -Theme.space3
                z: 2
                sourceComponent: FocusScope {
                    onActiveFocusChanged: entry.toolbarFocused = activeFocus
                    Component.onDestruction: entry.toolbarFocused = false
                    width: tools.implicitWidth + 4
                    height: tools.implicitHeight + 4
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.radiusControl
                        color: Theme.bgRaised
                        border.color: Theme.border
                    }
                    Row {
                        id: tools
                        anchors.centerIn: parent
                        IconButton {
                            id: smile
                            size: 28
                            iconSize: 16
                            iconName: "smile"
                            label: "Добавить реакцию"
                            tip: "Реакция (+)"
                            focusPolicy: Qt.NoFocus
                            checkable: false
                            checked: entry.pickerOpen
                            Accessible.checkable: true
                            Accessible.checked: entry.pickerOpen
                            enabled: !entry.busy
                            onClicked: entry.controller.togglePicker(entry.messageId)

                            // Made only while open.
                            Loader {
                                active: entry.pickerOpen
                                sourceComponent: ReactionPicker {
                                    parent: smile
                                    controller: entry.controller
                                    messageId: entry.messageId
                                    myEmojis: entry.myEmojis
                                    open: entry.pickerOpen
                                    // The focus goes back to the message it was opened from.
                                    onFocusLeft: card.forceActiveFocus()
                                }
                            }
                        }
                        IconButton {
                            size: 28
                            iconSize: 16
                            iconName: "reply"
                            label: "Ответить"
                            tip: "Ответить (R)"
                            focusPolicy: Qt.NoFocus
                            enabled: !entry.busy
                            onClicked: entry.controller.startReply(entry.messageId)
                        }
                        IconButton {
                            visible: entry.canEdit
                            size: 28
                            iconSize: 16
                            iconName: "pencil"
                            label: "Изменить"
                            tip: "Изменить (E)"
                            focusPolicy: Qt.NoFocus
                            enabled: !entry.busy
                            onClicked: entry.controller.startEdit(entry.messageId)
                        }
                        IconButton {
                            visible: entry.canDelete
                            size: 28
                            iconSize: 16
                            iconName: "trash"
                            label: "Удалить"
                            tip: "Удалить (Delete)"
                            focusPolicy: Qt.NoFocus
                            iconColor: Theme.danger
                            enabled: !entry.busy
                            onClicked: entry.controller.deleteMessage(entry.messageId)
                        }
                    }
                }
            }
        }
    }
}
