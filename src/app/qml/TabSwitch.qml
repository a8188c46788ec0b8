import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A segmented two-way switch.
Rectangle {
    id: root
    property var tabs: []         // [{ value, label }]
    property string current
    property string accessibleName
    property bool tabsEnabled: true
    signal picked(string value)

    implicitHeight: 40
    radius: Theme.radiusControl + 2
    color: Theme.bgInput
    border.color: Theme.border
    border.width: 1
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    Row {
        anchors.fill: parent
        anchors.margins: 3
        Repeater {
            model: root.tabs
            delegate: Button {
                id: tab
                required property var modelData
                readonly property bool selected: root.current === modelData.value
                width: (root.width - 6) / root.tabs.length
                height: parent.height
                enabled: root.tabsEnabled
                focusPolicy: Qt.StrongFocus
                text: modelData.label
                checkable: false
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.selected: selected
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: root.picked(modelData.value)
                contentItem: Text {
                    text: tab.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: tab.selected ? Theme.textPrimary : tab.hovered ? Theme.textPrimary : Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.weight: Theme.weightSemibold
                    opacity: tab.enabled ? 1 : Theme.disabledOpacity
                }
                background: Rectangle {
                    radius: Theme.radiusControl
                    color: tab.selected ? Theme.bgRaised : "transparent"
                    border.color: tab.selected ? Theme.borderStrong : "transparent"
                    border.width: 1
                    Behavior on color { ColorAnimation { duration: Theme.motionFast } }
                    FocusRing { control: tab }
                }
            }
        }
    }
}
