import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A drop-down list in the workspace's look.
ComboBox {
    id: box
    implicitHeight: Theme.controlHeight
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : Theme.disabledOpacity
    Accessible.onPressAction: if (enabled) popup.open()

    contentItem: Text {
        leftPadding: Theme.space3
        rightPadding: box.indicator.width + Theme.space2
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Icon {
        x: box.width - width - Theme.space3
        y: (box.height - height) / 2
        name: "chevronDown"
        size: 16
        color: Theme.textSecondary
    }
    background: Rectangle {
        radius: Theme.radiusControl
        color: Theme.bgInput
        border.width: 1
        border.color: box.activeFocus ? Theme.accent : box.hovered ? Theme.borderStrong : Theme.border
    }
    delegate: ItemDelegate {
        id: option
        required property int index
        required property var modelData
        width: box.width
        highlighted: box.highlightedIndex === index
        text: box.textRole ? modelData[box.textRole] : modelData
        contentItem: Text {
            text: option.text
            textFormat: Text.PlainText
            font: box.font
            color: Theme.textPrimary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: option.highlighted ? Theme.overlayActive : "transparent" }
    }
    popup: Popup {
        y: box.height + 4
        width: box.width
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 320)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
            ScrollBar.vertical: ScrollBar {}
        }
        background: Rectangle {
            radius: Theme.radiusCard
            color: Theme.bgRaised
            border.color: Theme.border
        }
    }
}
