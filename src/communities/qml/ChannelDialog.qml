import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// Create or edit a channel or category.
AppDialog {
    id: dialog
    required property CommunitiesController controller
    readonly property bool editing: controller.editingChannelId !== ""
    readonly property string kind: controller.channelKind
    title: controller.channelDialogTitle
    size: "md"
    isOpen: controller.openDialog === "channel"
    onDismissed: if (controller.openDialog === "channel") controller.closeDialog()

    Text {
        text: "Тип"
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        font.weight: Theme.weightSemibold
    }
    Row {
        width: parent.width
        spacing: Theme.space2
        enabled: !dialog.editing
        opacity: enabled ? 1 : Theme.disabledOpacity
        Accessible.role: Accessible.Grouping
        Accessible.name: "Тип"
        Repeater {
            model: [
                { value: "text", label: "Текстовый", hint: "Сообщения, ответы и реакции", icon: "hash" },
                { value: "voice", label: "Голосовой", hint: "Общение голосом", icon: "speaker" },
                { value: "category", label: "Категория", hint: "Группа для каналов", icon: "folder" }
            ]
            delegate: RadioButton {
                id: option
                required property var modelData
                width: (dialog.width - 2 * Theme.space6 - 2 * Theme.space2) / 3
                checked: dialog.kind === modelData.value
                text: modelData.label
                Accessible.name: modelData.label
                Accessible.description: modelData.hint
                Accessible.onPressAction: if (enabled) dialog.controller.channelKind = modelData.value
                onClicked: dialog.controller.channelKind = modelData.value
                indicator: null
                contentItem: Column {
                    spacing: 2
                    padding: Theme.space3
                    Icon { name: option.modelData.icon; color: option.checked ? Theme.accent : Theme.textSecondary }
                    Text { text: option.modelData.label; textFormat: Text.PlainText; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontMd; font.weight: Theme.weightSemibold }
                    Text { width: option.width - 2 * Theme.space3; text: option.modelData.hint; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
                }
                background: Rectangle {
                    radius: Theme.radiusCard
                    color: option.checked ? Theme.accentSoft : Theme.bgInput
                    border.color: option.checked ? Theme.accent : Theme.border
                    FocusRing { control: option }
                }
            }
        }
    }

    FormField {
        width: parent.width
        label: "Название"
        maximumLength: 80
        placeholder: dialog.kind === "category" ? "Общее" : "новый-канал"
        text: dialog.controller.channelName
        error: dialog.controller.invalidField === "channelName" ? dialog.controller.formCheckMessage : ""
        trailing: Icon { name: dialog.kind === "voice" ? "speaker" : dialog.kind === "category" ? "folder" : "hash"; size: 16; color: Theme.textMuted }
        onEdited: dialog.controller.channelName = field.text
        onAccepted: dialog.controller.saveChannel()
    }
    FormField {
        width: parent.width
        label: "Описание"
        hint: "необязательно"
        maximumLength: 400
        placeholder: "Подсказка в шапке канала"
        text: dialog.controller.channelDescription
        onEdited: dialog.controller.channelDescription = field.text
        onAccepted: dialog.controller.saveChannel()
    }
    Row {
        width: parent.width
        spacing: Theme.space3
        Column {
            visible: dialog.kind !== "category"
            width: (parent.width - Theme.space3) / 2
            spacing: 6
            Text { text: "Категория"; textFormat: Text.PlainText; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs; font.weight: Theme.weightSemibold }
            ChoiceBox {
                id: categoryBox
                width: parent.width
                textRole: "name"
                valueRole: "id"
                readonly property var choices: [{ id: "", name: "Без категории" }].concat(dialog.controller.categories)
                model: choices
                currentIndex: Math.max(0, choices.findIndex(c => c.id === dialog.controller.channelParentId))
                Accessible.name: "Категория"
                onActivated: dialog.controller.channelParentId = currentValue
            }
        }
        FormField {
            width: dialog.kind === "category" ? parent.width : (parent.width - Theme.space3) / 2
            label: "Позиция"
            hint: "Меньше — выше в списке"
            text: dialog.controller.channelPosition
            inputMethodHints: Qt.ImhDigitsOnly
            field.validator: IntValidator { bottom: 0; top: 2147483647 }
            error: dialog.controller.invalidField === "channelPosition" ? dialog.controller.formCheckMessage : ""
            onEdited: dialog.controller.channelPosition = field.text
            onAccepted: dialog.controller.saveChannel()
        }
    }
    AlertLine { width: parent.width; text: dialog.controller.errorText }

    footer: [
        LButton { visible: dialog.editing; kind: "danger"; text: "Удалить"; enabled: !dialog.controller.busy; onClicked: dialog.controller.deleteChannel() },
        LButton { kind: "secondary"; text: "Отмена"; onClicked: dialog.controller.closeDialog() },
        LButton {
            kind: "primary"
            text: dialog.editing ? "Сохранить" : "Создать"
            enabled: !dialog.controller.busy
            busy: dialog.controller.busy
            onClicked: dialog.controller.saveChannel()
        }
    ]
}
