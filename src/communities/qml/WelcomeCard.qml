import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A card of the welcome placeholder: icon, title and one line; the texts wrap within the
// card, which grows to hold them.
Button {
    id: card
    property string title
    property string line
    property string iconName
    implicitHeight: Math.max(88, (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding)
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Accessible.description: line
    Accessible.onPressAction: if (enabled) clicked()
    contentItem: Row {
        id: row
        spacing: Theme.space3
        leftPadding: Theme.space2
        Rectangle {
            width: 40; height: 40; radius: Theme.radiusControl
            color: Theme.accentSoft
            anchors.verticalCenter: parent.verticalCenter
            Icon { anchors.centerIn: parent; name: card.iconName; color: Theme.accent }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, row.width - row.leftPadding - 40 - row.spacing)
            spacing: 2
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: card.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.weight: Theme.weightSemibold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: card.line
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
            }
        }
    }
    background: Rectangle {
        radius: Theme.radiusCard
        color: card.hovered ? Qt.lighter(Theme.bgRaised, 1.08) : Theme.bgRaised
        border.color: Theme.border
        FocusRing { control: card }
    }
}
