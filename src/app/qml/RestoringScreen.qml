import QtQuick
import Lumetra.App

Rectangle {
    color: Theme.bgContent
    Column {
        anchors.centerIn: parent
        spacing: Theme.space4
        Logo { size: 44; anchors.horizontalCenter: parent.horizontalCenter; opacity: 0.9 }
        Spinner {
            size: 22
            color: Theme.accent
            anchors.horizontalCenter: parent.horizontalCenter
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Восстановление сессии"
        }
    }
}
