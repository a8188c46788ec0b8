import QtQuick
import Lumetra.App

// Initials of a name on the tone of an id; the name is always shown beside it.
Rectangle {
    id: root
    property string name
    property string userId
    property int count: 1
    property int size: 32
    width: size
    height: size
    radius: size / 2
    color: Theme.tone(ViewHelpers.toneIndex(userId))
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: ViewHelpers.initials(root.name, root.count)
        textFormat: Text.PlainText
        color: "#FFFFFF"
        font.family: Theme.fontFamily
        font.pixelSize: Math.round(root.size * 0.42)
        font.weight: Theme.weightSemibold
    }
}
