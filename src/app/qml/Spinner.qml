import QtQuick
import Lumetra.App

// A small busy mark; turns only while it is running.
Item {
    id: root
    property int size: 16
    property color color: Theme.textPrimary
    property bool running: true
    width: size
    height: size
    visible: running

    Canvas {
        id: arc
        anchors.fill: parent
        renderStrategy: Canvas.Cooperative
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = width / 2 - 1.5
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            ctx.strokeStyle = Qt.rgba(root.color.r, root.color.g, root.color.b, 0.25)
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI); ctx.stroke()
            ctx.strokeStyle = root.color
            ctx.beginPath(); ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI / 3); ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 800; loops: Animation.Infinite
            running: root.running && root.visible
        }
    }
}
