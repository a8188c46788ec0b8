import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// Who is signed in, with the codes, settings and sign-out buttons.
Rectangle {
    id: root
    required property AppFrame frame
    implicitHeight: 56
    color: Qt.darker(Theme.bgSidebar, 1.12)
    Accessible.role: Accessible.Grouping
    Accessible.name: "Аккаунт"

    Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: Theme.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space2
        anchors.rightMargin: Theme.space1
        spacing: 0

        Avatar {
            Layout.rightMargin: Theme.space2
            size: 32
            name: root.frame.userDisplayName
            userId: root.frame.userId
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space1
                Text {
                    Layout.fillWidth: true
                    // Whole pixels: the layout rounds a fractional width down, which
                    // would elide a short name.
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: root.frame.userDisplayName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.weight: Theme.weightBold
                }
                MegaAdminBadge {
                    visible: root.frame.userMegaAdmin
                    compact: true
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                Layout.fillWidth: true
                text: "@" + root.frame.userLogin
                textFormat: Text.PlainText
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
            }
        }
        IconButton {
            visible: root.frame.userIsAdmin
            size: 30
            iconName: "shield"
            label: "Коды тестеров"
            tip: "Коды тестеров"
            onClicked: root.frame.codesOpen = true
        }
        IconButton {
            size: 30
            iconName: "settings"
            label: "Настройки"
            tip: "Настройки"
            onClicked: root.frame.settingsOpen = true
        }
        IconButton {
            size: 30
            iconName: "logout"
            label: "Выйти из аккаунта"
            tip: "Выйти"
            enabled: !root.frame.busy
            onClicked: root.frame.signOut()
        }
        IconButton {
            size: 30
            iconName: "x"
            label: "Выход"
            tip: "Выход"
            onClicked: root.frame.quit()
        }
    }
}
