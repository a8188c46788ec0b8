import QtQuick
import QtQuick.Layouts
import Lumetra.App

// The notice bar at the top of the window while a newer version is known: the
// status (announced), "Обновить", and the installation error below. Takes no
// room while there is no update.
Rectangle {
    id: root
    property QtObject update
    readonly property bool shown: update !== null && update.hasUpdate

    visible: shown
    implicitHeight: shown ? column.implicitHeight + 2 * Theme.space2 : 0
    color: Theme.accentSoft
    Accessible.role: Accessible.Grouping
    Accessible.name: "Обновление"

    ColumnLayout {
        id: column
        x: Theme.space4
        y: Theme.space2
        width: parent.width - 2 * Theme.space4
        spacing: Theme.space1
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space2
            Icon { name: "refresh"; size: 16; color: Theme.accent }
            Text {
                Layout.fillWidth: true
                text: root.update ? root.update.statusText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                Accessible.role: Accessible.StatusBar
                Accessible.name: text
            }
            LButton {
                kind: "primary"
                text: "Обновить"
                implicitHeight: 28
                font.pixelSize: Theme.fontSm
                enabled: root.update && !root.update.busy
                onClicked: root.update.install()
            }
        }
        Text {
            Layout.fillWidth: true
            visible: root.update && root.update.errorText !== ""
            text: root.update ? root.update.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
