import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// The voice dock at the foot of the channel sidebar. `controller` is the frame's
// VoicePanelController; everything shown comes from it.
// Every row gives way to the dock's width (long texts wrap or elide, the controls
// wrap onto a second line), so nothing widens the column past the inner padding and
// the header's leave button always keeps its spacing from the sidebar's edge.
// Qt 6.4 emits nothing for a button's press action, so each control runs its own
// clicked(); the controls with an enabled rule ignore it while disabled.
Pane {
    id: dock
    required property var controller
    readonly property var session: controller.session

    visible: controller.dockVisible
    padding: Theme.space2
    background: Rectangle { color: Theme.bgRaised }
    Accessible.role: Accessible.Grouping
    Accessible.name: controller.title

    // Push-to-talk inside the window (only used without a host).
    Keys.onPressed: (event) => { if (controller.keyPressed(event.key, event.nativeScanCode, event.isAutoRepeat)) event.accepted = true }
    Keys.onReleased: (event) => controller.keyReleased(event.key, event.nativeScanCode)

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.space2

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space2
            Row {
                id: bars
                spacing: 2
                Accessible.ignored: true
                Tip.text: controller.qualityTitle
                Repeater {
                    model: 3
                    Rectangle {
                        width: 3; height: 5 + index * 4
                        anchors.bottom: parent.bottom
                        radius: 1
                        color: index < controller.litBars
                               ? (controller.barTone === "danger" ? "#E5484D"
                                  : controller.barTone === "warning" ? "#E3A43B" : "#3FB97A")
                               : "#6F7687"
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                LLabel {
                    text: controller.stateText
                    color: session.connected ? Theme.success : Theme.textSecondary
                    font.pixelSize: Theme.fontXs
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
                LLabel {
                    text: controller.title
                    color: "#E8EAF0"
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            ToolButton {
                visible: controller.showLeave
                enabled: controller.actionsEnabled
                opacity: enabled ? 1 : Theme.disabledOpacity
                contentItem: Icon { name: "phoneOff"; size: 18 }
                Accessible.name: "Выйти из канала"
                Tip.text: "Отключиться"
                onClicked: session.leaveFromPanel()
                Accessible.onPressAction: if (enabled) clicked()
            }
            ToolButton {
                visible: controller.showClose
                contentItem: Icon { name: "x"; size: 18 }
                Accessible.name: "Скрыть"
                onClicked: controller.closeError()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }

        Button {
            visible: controller.showReconnect
            enabled: controller.actionsEnabled
            opacity: enabled ? 1 : Theme.disabledOpacity
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            text: "Подключиться снова"
            icon.source: "qrc:/Lumetra/App/icons/refresh.svg"
            Accessible.name: "Подключиться снова"
            onClicked: session.reconnect()
            Accessible.onPressAction: if (enabled) clicked()
        }

        Flow {
            visible: controller.showControls
            Layout.fillWidth: true
            spacing: Theme.space1
            ToolButton {
                checkable: false
                checked: session.microphoneOn
                // Disabled while push-to-talk is on (or busy): drawn faded like every
                // disabled control; otherwise faded less when the microphone is off.
                enabled: controller.microphoneEnabled
                opacity: !enabled ? Theme.disabledOpacity : controller.microphoneMarkOn ? 1 : 0.6
                contentItem: Icon { name: controller.microphoneMarkOn ? "mic" : "micOff"; size: 18 }
                Accessible.name: controller.microphoneName
                Accessible.checkable: true
                Accessible.checked: session.microphoneOn
                Tip.text: controller.microphoneName
                onClicked: session.toggleMicrophone()
                Accessible.onPressAction: if (enabled) clicked()
            }
            ToolButton {
                checked: session.pushToTalkOn
                enabled: controller.actionsEnabled
                opacity: enabled ? 1 : Theme.disabledOpacity
                highlighted: session.pushToTalkOn
                contentItem: Row {
                    spacing: 4
                    Icon { name: "radio"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                    LLabel { text: "PTT"; color: Theme.textPrimary; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                }
                Accessible.name: "Push-to-talk (F8)"
                Accessible.checkable: true
                Accessible.checked: session.pushToTalkOn
                Tip.text: "Push-to-talk · F8"
                onClicked: session.switchPushToTalk()
                Accessible.onPressAction: if (enabled) clicked()
            }
            ToolButton {
                checked: session.deafened
                opacity: session.deafened ? 0.6 : 1
                contentItem: Icon { name: session.deafened ? "headphonesOff" : "headphones"; size: 18 }
                Accessible.name: controller.soundName
                Accessible.checkable: true
                Accessible.checked: session.deafened
                Tip.text: controller.soundTooltip
                onClicked: session.toggleDeafen()
                Accessible.onPressAction: if (enabled) clicked()
            }
            ToolButton {
                contentItem: Row {
                    spacing: 4
                    Icon { name: "users"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                    LLabel { text: controller.participantCount; color: Theme.textPrimary; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
                }
                Accessible.name: controller.participantsName
                Accessible.checkable: true
                Accessible.checked: controller.listShown
                Tip.text: "Участники"
                onClicked: controller.toggleList()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }

        RowLayout {
            visible: session.playbackBlocked
            Layout.fillWidth: true
            LLabel { text: "Звук не запустился."; color: Theme.textSecondary; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Button {
                flat: true
                text: "Повторить"
                onClicked: session.startAudio()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }
        RowLayout {
            visible: session.pushToTalkOn
            Layout.fillWidth: true
            LLabel { text: "F8"; font.bold: true; color: Theme.textPrimary; Layout.alignment: Qt.AlignTop }
            LLabel {
                text: controller.pushToTalkNote
                color: Theme.textSecondary
                font.pixelSize: Theme.fontXs
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ListView {
            visible: controller.showList
            Layout.fillWidth: true
            Layout.preferredHeight: contentHeight
            interactive: false
            model: controller.participants
            Accessible.role: Accessible.List
            Accessible.name: "Участники голосового канала"
            delegate: ColumnLayout {
                width: ListView.view.width
                Accessible.role: Accessible.ListItem
                Accessible.name: accessibleName
                RowLayout {
                    Avatar {
                        size: 28
                        name: model.name
                        userId: identity
                        border.width: speaking ? 2 : 0
                        border.color: Theme.success
                    }
                    LLabel { text: label; color: Theme.textPrimary; elide: Text.ElideRight; Layout.fillWidth: true; Accessible.ignored: true }
                    MegaAdminBadge { visible: megaAdmin; compact: true }
                    Icon { visible: muted; name: "micOff"; size: 16; color: Theme.textSecondary }
                }
                RowLayout {
                    visible: !self
                    Icon { name: "speaker"; size: 16; color: Theme.textSecondary }
                    Slider {
                        id: slider
                        Layout.fillWidth: true
                        from: 0; to: session.volumeMaximum; stepSize: 1
                        value: volume
                        Accessible.name: "Громкость " + name
                        Accessible.description: Math.round(value) + "%"
                        onMoved: session.setVolume(identity, value)
                    }
                    LLabel { text: Math.round(slider.value) + "%"; color: Theme.textSecondary; Accessible.ignored: true }
                }
            }
        }

        // The sound server carried a stream on to another device: which one.
        LLabel {
            visible: controller.devices.movedNote !== ""
            text: controller.devices.movedNote
            color: Theme.textSecondary
            font.pixelSize: Theme.fontXs
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: controller.devices.movedNote
        }

        LLabel {
            visible: session.errorText !== ""
            text: "ⓘ " + session.errorText
            color: "#E5484D"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: session.errorText
        }
    }
}
