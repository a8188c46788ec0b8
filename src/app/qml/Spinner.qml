import QtQuick
import Lumetra.App

// A small busy mark; turns only while it is running.
SvgImage {
    id: root
    property int size: 16
    property bool running: true
    width: size
    height: size
    visible: running
    source: ":/Lumetra/App/spinner.svg"
    color: Theme.textPrimary
    RotationAnimator on rotation {
        from: 0; to: 360; duration: 800; loops: Animation.Infinite
        running: root.running && root.visible
    }
}
