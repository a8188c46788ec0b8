import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// The six quick reactions of one message, opened from its toolbar or with +. It takes
// the focus: Left and Right move between the choices, Space or Enter picks one, Escape
// closes. A press outside the picker and its button closes it.
Popup {
    id: picker
    required property var controller
    required property string messageId
    required property var myEmojis
    property bool open: false
    // Closed while it had the focus.
    signal focusLeft()

    visible: open
    y: parent ? parent.height + 4 : 0
    x: parent ? parent.width - width : 0
    padding: Theme.space1
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    focus: true
    property bool hadFocus: false
    onAboutToHide: hadFocus = activeFocus
    onClosed: {
        if (open)
            controller.closePicker()
        if (hadFocus)
            focusLeft()
    }

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.bgRaised
        border.color: Theme.border
    }

    contentItem: Row {
        spacing: 2
        Accessible.role: Accessible.Grouping
        Accessible.name: "Реакции"
        Repeater {
            id: choices
            model: picker.controller.quickReactions
            delegate: Button {
                id: choice
                required property string modelData
                required property int index
                focus: index === 0
                Keys.onLeftPressed: choices.itemAt((index + choices.count - 1) % choices.count).forceActiveFocus()
                Keys.onRightPressed: choices.itemAt((index + 1) % choices.count).forceActiveFocus()
                Keys.onReturnPressed: if (enabled) clicked()
                Keys.onEnterPressed: if (enabled) clicked()
                readonly property bool mine: picker.myEmojis.indexOf(modelData) >= 0
                implicitWidth: 32
                implicitHeight: 32
                padding: 0
                enabled: !picker.controller.busy
                Accessible.name: "Реакция " + modelData
                Accessible.checkable: true
                Accessible.checked: mine
                Accessible.onPressAction: if (enabled) clicked()
                contentItem: Text {
                    text: choice.modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 18
                }
                background: Rectangle {
                    radius: Theme.radiusControl
                    color: choice.mine ? Theme.accentSoft : choice.hovered ? Theme.overlayHover : "transparent"
                    FocusRing { control: choice }
                }
                onClicked: picker.controller.pickReaction(picker.messageId, modelData)
            }
        }
    }
}
