import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// Create a community, with a live preview of its rail tile.
AppDialog {
    id: dialog
    required property CommunitiesController controller
    title: "Создать сообщество"
    subtitle: "Название и описание можно поменять позже."
    isOpen: controller.openDialog === "create"
    onDismissed: if (controller.openDialog === "create") controller.closeDialog()

    Rectangle {
        width: parent.width
        height: 72
        radius: Theme.radiusCard
        color: Theme.bgInput
        border.color: Theme.border
        Accessible.ignored: true
        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.space3
            spacing: Theme.space3
            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: Theme.radiusTile
                color: Theme.tone(ViewHelpers.toneIndex(dialog.controller.createName.trim() !== "" ? dialog.controller.createName : "new"))
                Text {
                    anchors.centerIn: parent
                    text: dialog.controller.createName.trim() !== "" ? ViewHelpers.initials(dialog.controller.createName, 2) : "?"
                    textFormat: Text.PlainText
                    color: "#FFFFFF"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.weight: Theme.weightSemibold
                }
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    width: parent.width
                    text: dialog.controller.createName.trim() !== "" ? dialog.controller.createName : "Новое сообщество"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontMd
                    font.weight: Theme.weightSemibold
                }
                Text {
                    width: parent.width
                    text: dialog.controller.createDescription.trim() !== "" ? dialog.controller.createDescription : "Описание появится здесь"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
            }
        }
    }

    FormField {
        width: parent.width
        label: "Название"
        placeholder: "Например, Вечерний рейд"
        maximumLength: 80
        text: dialog.controller.createName
        error: dialog.controller.invalidField === "createName" ? dialog.controller.formCheckMessage : ""
        onEdited: dialog.controller.createName = field.text
        onAccepted: dialog.controller.submitCreate()
    }
    TextAreaField {
        width: parent.width
        label: "Описание"
        optional: true
        rows: 2
        placeholder: "О чём это сообщество"
        maximumLength: 400
        text: dialog.controller.createDescription
        onEdited: value => dialog.controller.createDescription = value
    }
    AlertLine { width: parent.width; text: dialog.controller.errorText }

    footer: [
        LButton { kind: "secondary"; text: "Отмена"; onClicked: dialog.controller.closeDialog() },
        LButton { kind: "primary"; text: "Создать"; enabled: !dialog.controller.busy; busy: dialog.controller.busy; onClicked: dialog.controller.submitCreate() }
    ]
}
