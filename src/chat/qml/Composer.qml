import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Chat

// The composer: the reply/edit bar, the text area that grows to 40% of the window, the
// counter, the send button and the view's error line.
Rectangle {
    id: composer
    required property ChannelViewController controller
    property real windowHeight: 800

    implicitHeight: column.implicitHeight + 2 * Theme.space3
    color: Theme.bgContent

    Connections {
        target: composer.controller
        function onFocusComposer() { area.forceActiveFocus() }
        function onDraftChanged() {
            if (area.text !== composer.controller.draft)
                area.text = composer.controller.draft
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.space4
        anchors.topMargin: Theme.space2
        spacing: Theme.space2

        Rectangle {
            Layout.fillWidth: true
            radius: Theme.radiusCard
            color: Theme.bgRaised
            border.color: area.activeFocus ? Theme.borderStrong : Theme.border
            implicitHeight: inner.implicitHeight

            ColumnLayout {
                id: inner
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                // Context bar while answering or editing.
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space3
                    Layout.rightMargin: Theme.space1
                    Layout.topMargin: Theme.space1
                    visible: composer.controller.editing || composer.controller.replying
                    spacing: Theme.space2
                    Icon {
                        name: composer.controller.editing ? "pencil" : "reply"
                        size: 14
                        color: Theme.textSecondary
                    }
                    Text {
                        visible: composer.controller.editing
                        text: "Редактирование сообщения"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                    Text {
                        visible: composer.controller.replying
                        text: "Ответ для "
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                    Text {
                        visible: composer.controller.replying
                        Layout.maximumWidth: 240
                        elide: Text.ElideRight
                        text: composer.controller.replyAuthorName
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        font.weight: Theme.weightBold
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: "Esc — отмена"
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                    }
                    IconButton {
                        size: 24
                        iconSize: 14
                        iconName: "x"
                        label: "Отменить"
                        tip: "Отменить"
                        enabled: !composer.controller.busy
                        onClicked: composer.controller.cancelTarget()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space2

                    ScrollView {
                        id: scroller
                        Layout.fillWidth: true
                        // One line at first, then up to 40% of the window, then it scrolls.
                        Layout.preferredHeight: Math.min(area.implicitHeight, composer.windowHeight * 0.4)
                        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                        TextArea {
                            id: area
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            placeholderText: "Написать в #" + composer.controller.channel.name
                            placeholderTextColor: Theme.textMuted
                            color: Theme.textPrimary
                            selectionColor: Theme.accentSoft
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            enabled: !composer.controller.busy
                            background: null
                            padding: Theme.space3
                            Accessible.name: "Сообщение"
                            text: composer.controller.draft
                            onTextChanged: {
                                // At most 2000 UTF-16 units, as the field's own limit.
                                if (text.length > 2000) {
                                    const at = cursorPosition
                                    text = text.substring(0, 2000)
                                    cursorPosition = Math.min(at, 2000)
                                    return
                                }
                                if (composer.controller.draft !== text)
                                    composer.controller.draft = text
                            }
                            Keys.onPressed: (event) => {
                                // Tab moves on, as everywhere else; it types no tab.
                                if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                                    const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                                    const next = area.nextItemInFocusChain(forward)
                                    if (next)
                                        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                                    event.accepted = true
                                    return
                                }
                                if (composer.controller.composerKey(event.key, event.modifiers, area.inputMethodComposing))
                                    event.accepted = true
                            }
                        }
                    }

                    Text {
                        visible: composer.controller.counterVisible
                        text: composer.controller.counterRemaining
                        textFormat: Text.PlainText
                        color: composer.controller.counterError ? Theme.danger : Theme.warning
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        Layout.alignment: Qt.AlignBottom
                        Layout.bottomMargin: Theme.space3
                    }

                    LButton {
                        Layout.alignment: Qt.AlignBottom
                        Layout.margins: Theme.space1
                        kind: "primary"
                        iconName: composer.controller.editing ? "check" : "send"
                        text: composer.controller.editing ? "Сохранить" : "Отправить"
                        enabled: composer.controller.canSend
                        onClicked: composer.controller.send()
                    }
                }
            }
        }

        AlertLine {
            Layout.fillWidth: true
            text: composer.controller.errorText
        }
    }
}
