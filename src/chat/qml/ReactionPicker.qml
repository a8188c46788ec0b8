import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// The six quick reactions of one message, opened from its toolbar. A press outside the
// picker and its button closes it.
Popup {
    id: picker
    required property var controller
    required property string messageId
    required property var myEmojis
    property bool open: false

    visible: open
    y: parent ? parent.height + 4 : 0
    x: parent ? parent.width - width : 0
    padding: Theme.space1
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    onClosed: if (open) controller.closePicker()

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
            model: picker.controller.quickReactions
            delegate: Button {
                id: choice
                required property string modelData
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
                }
                onClicked: picker.controller.pickReaction(picker.messageId, modelData)
            }
        }
    }
}
