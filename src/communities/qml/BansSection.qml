import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// Ban by login and lift bans (rank 2 and up).
Column {
    id: section
    required property CommunitiesController controller
    spacing: Theme.space3

    SectionHeading { width: parent.width; text: "Заблокированные" }
    RowLayout {
        width: parent.width
        spacing: Theme.space2
        FormField {
            Layout.fillWidth: true
            label: "Логин"
            placeholder: "nickname"
            maximumLength: 24
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            text: section.controller.banLogin
            onEdited: section.controller.banLogin = field.text
            onAccepted: section.controller.banByLogin()
        }
        LButton {
            Layout.alignment: Qt.AlignBottom
            kind: "primary"
            text: "Заблокировать"
            enabled: !section.controller.busy
            onClicked: section.controller.banByLogin()
        }
    }
    Text {
        width: parent.width
        text: "Можно заблокировать и того, кто уже вышел из сообщества."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
    }
    Text {
        visible: section.controller.banCount === 0
        text: "Никто не заблокирован."
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }
    Repeater {
        model: section.controller.bans
        delegate: RowLayout {
            id: banRow
            required property string banId
            required property string displayName
            width: section.width
            spacing: Theme.space2
            Avatar { name: banRow.displayName; userId: banRow.banId; size: 32 }
            Text {
                Layout.fillWidth: true
                text: banRow.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.weight: Theme.weightBold
            }
            LButton {
                kind: "secondary"
                text: "Разблокировать"
                enabled: !section.controller.busy
                onClicked: section.controller.unban(banRow.banId)
            }
        }
    }
}
