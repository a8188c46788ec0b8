import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
import Lumetra.Communities

// Name and description of the community (rank 2 and up).
Column {
    id: section
    required property CommunitiesController controller
    spacing: Theme.space4
    SectionHeading { width: parent.width; text: "Обзор" }
    FormField {
        width: parent.width
        label: "Название"
        maximumLength: 80
        text: section.controller.settingsName
        error: section.controller.invalidField === "settingsName" ? section.controller.formCheckMessage : ""
        onEdited: section.controller.settingsName = field.text
        onAccepted: section.controller.saveSettings()
    }
    TextAreaField {
        width: parent.width
        label: "Описание"
        rows: 3
        maximumLength: 400
        text: section.controller.settingsDescription
        onEdited: value => section.controller.settingsDescription = value
    }
    LButton {
        kind: "primary"
        text: "Сохранить изменения"
        enabled: !section.controller.busy
        busy: section.controller.busy
        onClicked: section.controller.saveSettings()
    }
}
