import QtQuick
import Lumetra.App

// The one floating tooltip of the window, placed by its TooltipLayer. Hidden
// from assistive technology (controls carry the same text as their names) and
// transparent to the pointer.
Item {
    id: root
    property alias targetWindow: layer.window
    readonly property alias tooltipLayer: layer
    anchors.fill: parent
    z: 100000
    enabled: false
    Accessible.ignored: true

    TooltipLayer {
        id: layer
        delay: Theme.tooltipDelay
        ownItem: root
        tipSize: Qt.size(bubble.width, bubble.height)
    }

    Rectangle {
        id: bubble
        x: layer.x
        y: layer.y
        width: Math.min(Theme.tooltipMaxWidth, label.implicitWidth + 2 * Theme.space2 + 4)
        height: label.implicitHeight + 2 * 6
        radius: 6
        color: "#0B0C10"
        border.color: Theme.borderStrong
        border.width: 1
        opacity: layer.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }

        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, Theme.tooltipMaxWidth - 2 * Theme.space2 - 4)
            text: layer.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            font.weight: Theme.weightSemibold
        }
    }
}
