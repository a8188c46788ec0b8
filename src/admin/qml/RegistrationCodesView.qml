import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// The content of the "Коды тестеров" dialog. `codes` is the RegistrationCodes
// controller; the dialog binds its open state to `codes.open`.
ColumnLayout {
    id: root
    property QtObject codes
    spacing: Theme.space4

    // Create form
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.space3
        FormField {
            id: countField
            Layout.fillWidth: true
            label: "Сколько кодов создать"
            text: "5"
            error: root.codes.countError
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 2
            field.Accessible.name: "Сколько кодов создать"
            onEdited: root.codes.editCount(countField.text)
            onAccepted: root.codes.submit(countField.text)
        }
        LButton {
            Layout.alignment: Qt.AlignBottom
            kind: "primary"
            text: "Создать"
            iconName: "plus"
            busy: root.codes.busy
            enabled: !root.codes.busy
            onClicked: root.codes.submit(countField.text)
        }
    }

    // The new batch, shown once
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.codes.newCodes.length > 0
        spacing: Theme.space2
        Text {
            Layout.fillWidth: true
            text: "Новые коды. Сохраните их сейчас: потом будут видны только последние 4 символа."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            Accessible.name: text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space3
            ScrollView {
                id: newCodesScroll
                Layout.fillWidth: true
                Layout.preferredHeight: newCodesArea.topPadding + newCodesArea.bottomPadding
                                        + root.codes.newCodesRows * newCodesArea.contentHeight / Math.max(1, newCodesArea.lineCount)
                clip: true
                TextArea {
                    id: newCodesArea
                    objectName: "new-codes"
                    text: root.codes.newCodesText
                    readOnly: true
                    selectByMouse: true
                    font.family: Theme.monoFamily
                    font.pixelSize: Theme.fontSm
                    color: Theme.textPrimary
                    Accessible.name: "Новые коды"
                    onActiveFocusChanged: if (activeFocus) selectAll()
                    background: Rectangle { color: Theme.bgInput; radius: Theme.radiusControl; border.color: Theme.border }
                }
            }
            LButton {
                Layout.alignment: Qt.AlignTop
                kind: "secondary"
                text: root.codes.copied ? "Готово" : "Скопировать все"
                iconName: root.codes.copied ? "check" : "copy"
                onClicked: root.codes.copyAll()
            }
        }
    }

    AlertLine {
        Layout.fillWidth: true
        text: root.codes.errorText
    }

    // Toolbar: filter and reload
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.space2
        Row {
            spacing: Theme.space2
            Accessible.role: Accessible.Grouping
            Accessible.name: "Какие коды показать"
            Repeater {
                model: [
                    { value: "all", label: "Все · " + root.codes.totalCount },
                    { value: "free", label: "Свободные · " + root.codes.freeCount },
                    { value: "used", label: "Использованные · " + root.codes.usedCount }
                ]
                delegate: RadioButton {
                    required property var modelData
                    text: modelData.label
                    checked: root.codes.filter === modelData.value
                    focusPolicy: Qt.StrongFocus
                    font.family: Theme.fontFamily
                    palette.windowText: Theme.textPrimary
                    Accessible.name: text
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: root.codes.filter = modelData.value
                }
            }
        }
        Item { Layout.fillWidth: true }
        IconButton {
            iconName: "refresh"
            label: "Обновить список"
            tip: "Обновить"
            enabled: !root.codes.busy
            onClicked: root.codes.reload()
        }
    }

    Text {
        textFormat: Text.PlainText
        visible: root.codes.showEmpty
        text: "Здесь пока пусто."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        Accessible.name: text
    }

    ListView {
        id: list
        Layout.fillWidth: true
        Layout.preferredHeight: contentHeight
        visible: !root.codes.showEmpty
        interactive: false
        model: root.codes.visibleCodes
        spacing: Theme.space1
        Accessible.role: Accessible.List
        Accessible.name: "Коды тестеров"
        delegate: Rectangle {
            id: row
            required property string codeText
            required property string createdText
            required property bool used
            required property string usedName
            required property string usedLogin
            required property string usedText
            width: list.width
            implicitHeight: rowLayout.implicitHeight + 2 * Theme.space2
            radius: Theme.radiusControl
            color: Theme.bgInput
            Accessible.role: Accessible.ListItem
            Accessible.name: codeText + ", " + (used ? usedName : "Свободен")
            // The row is one accessible item: its small print goes with it.
            Accessible.description: [usedLogin, usedText, createdText].filter(t => t !== "").join(", ")
            RowLayout {
                id: rowLayout
                x: Theme.space3
                y: Theme.space2
                width: parent.width - 2 * Theme.space3
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: row.codeText; textFormat: Text.PlainText; color: Theme.textPrimary; font.family: Theme.monoFamily; font.bold: true; font.pixelSize: Theme.fontSm }
                    Text { text: row.createdText; textFormat: Text.PlainText; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
                }
                ColumnLayout {
                    visible: row.used
                    spacing: 2
                    Row {
                        Layout.alignment: Qt.AlignRight
                        Text { text: row.usedName; textFormat: Text.PlainText; color: Theme.textPrimary; font.family: Theme.fontFamily; font.bold: true; font.pixelSize: Theme.fontSm }
                        Text { visible: row.usedLogin !== ""; text: " " + row.usedLogin; textFormat: Text.PlainText; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSm }
                    }
                    Text { Layout.alignment: Qt.AlignRight; text: row.usedText; textFormat: Text.PlainText; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
                }
                Rectangle {
                    visible: !row.used
                    implicitWidth: freeLabel.implicitWidth + 2 * Theme.space2
                    implicitHeight: 22
                    radius: 11
                    color: Qt.rgba(0.247, 0.725, 0.478, 0.16)
                    Text { id: freeLabel; textFormat: Text.PlainText; anchors.centerIn: parent; text: "Свободен"; color: Theme.success; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
                }
            }
        }
    }
}
