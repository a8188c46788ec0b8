import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// Create an invite and copy its link or code (rank 1 and up).
Column {
    id: section
    required property CommunitiesController controller
    spacing: Theme.space4

    SectionHeading { width: parent.width; text: "Пригласить друзей" }
    Text {
        width: parent.width
        text: "Создайте код и отправьте его другу. По ссылке приложение откроется сразу на окне вступления."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
    }
    Row {
        width: parent.width
        spacing: Theme.space3
        Column {
            width: (parent.width - Theme.space3) / 2
            spacing: 6
            Text { text: "Действует"; textFormat: Text.PlainText; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs; font.weight: Theme.weightSemibold }
            ChoiceBox {
                width: parent.width
                textRole: "label"
                valueRole: "value"
                model: section.controller.lifetimeChoices
                currentIndex: section.controller.lifetimeChoices.findIndex(c => c.value === section.controller.inviteHours)
                Accessible.name: "Действует"
                onActivated: section.controller.inviteHours = currentValue
            }
        }
        Column {
            width: (parent.width - Theme.space3) / 2
            spacing: 6
            Text { text: "Число входов"; textFormat: Text.PlainText; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs; font.weight: Theme.weightSemibold }
            ChoiceBox {
                width: parent.width
                textRole: "label"
                valueRole: "value"
                model: section.controller.usesChoices
                currentIndex: section.controller.usesChoices.findIndex(c => c.value === section.controller.inviteUses)
                Accessible.name: "Число входов"
                onActivated: section.controller.inviteUses = currentValue
            }
        }
    }
    LButton {
        kind: "primary"
        iconName: "userPlus"
        text: "Создать приглашение"
        enabled: !section.controller.busy
        busy: section.controller.busy
        onClicked: section.controller.createInvite()
    }

    Column {
        width: parent.width
        spacing: Theme.space3
        visible: section.controller.lastInviteCode !== ""

        component CopyRow: Column {
            id: copyRow
            property string caption
            property string value
            property string accessibleName
            property bool copied: false
            property string kind
            signal copy()
            width: parent.width
            spacing: 6
            Text { text: copyRow.caption; textFormat: Text.PlainText; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs; font.weight: Theme.weightSemibold }
            RowLayout {
                width: parent.width
                spacing: Theme.space2
                TextField {
                    id: valueField
                    Layout.fillWidth: true
                    readOnly: true
                    text: copyRow.value
                    color: Theme.textPrimary
                    font.family: Theme.monoFamily
                    font.pixelSize: Theme.fontSm
                    selectByMouse: true
                    Accessible.name: copyRow.accessibleName
                    onActiveFocusChanged: if (activeFocus) selectAll()
                    onTextChanged: cursorPosition = 0
                    background: Rectangle { radius: Theme.radiusControl; color: Theme.bgInput; border.color: valueField.activeFocus ? Theme.accent : Theme.border }
                }
                LButton {
                    kind: copyRow.kind
                    iconName: copyRow.copied ? "check" : "copy"
                    text: copyRow.copied ? "Готово" : "Копировать"
                    onClicked: copyRow.copy()
                }
            }
        }

        CopyRow {
            caption: "Ссылка"
            value: section.controller.inviteLink
            accessibleName: "Ссылка-приглашение"
            copied: section.controller.copiedMark === "link"
            kind: "primary"
            onCopy: section.controller.copyInviteLink()
        }
        CopyRow {
            caption: "Код"
            value: section.controller.lastInviteCode
            accessibleName: "Код приглашения"
            copied: section.controller.copiedMark === "code"
            kind: "secondary"
            onCopy: section.controller.copyInviteCode()
        }
    }
}
