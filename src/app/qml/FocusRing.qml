import QtQuick
import Lumetra.App

// The keyboard focus mark: 2 px accent, 2 px outside the control.
Rectangle {
    property Item control: parent
    property real controlRadius: Theme.radiusControl
    anchors.fill: parent
    anchors.margins: -(Theme.focusOffset + Theme.focusRing)
    radius: controlRadius + Theme.focusOffset + Theme.focusRing
    color: "transparent"
    border.color: Theme.accent
    border.width: Theme.focusRing
    visible: control && control.visualFocus === true
}
