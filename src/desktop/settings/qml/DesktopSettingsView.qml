import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// The content of the "Настройки" dialog. `settings` is the DesktopSettings
// controller; the voice panel's pieces fill the places "audio-device-settings"
// and "voice-hotkey-status" (given as components, or added to the places).
Item {
    id: root
    property QtObject settings
    property Component audioDeviceSettings: null
    property Component voiceHotkeyStatus: null
    readonly property QtObject prefs: settings ? settings.preferences : null
    readonly property QtObject update: settings ? settings.update : null
    readonly property bool hasHost: settings ? settings.hostPresent : false

    implicitHeight: Math.max(nav.visible ? nav.implicitHeight : 0, pane.implicitHeight)
    Accessible.role: Accessible.Pane
    Accessible.name: "Настройки приложения"

    Connections {
        target: root.settings
        function onSwitchesReset() { root.resyncSwitches() }
        function onBusyChanged() { if (!root.settings.busy) root.resyncSwitches() }
    }
    function resyncSwitches() {
        trayRow.resync()
        autostartRow.resync()
        notifyRow.resync()
    }

    // Section list, with the host only.
    ColumnLayout {
        id: nav
        visible: root.hasHost
        width: 180
        height: parent.height
        spacing: Theme.space1
        Accessible.role: Accessible.List
        Accessible.name: "Разделы настроек"

        Repeater {
            model: [
                { value: "voice", label: "Голос", icon: "mic" },
                { value: "keys", label: "Горячие клавиши", icon: "keyboard" },
                { value: "app", label: "Приложение", icon: "monitor" },
                { value: "updates", label: "Обновления", icon: "refresh" }
            ]
            delegate: Button {
                id: sectionButton
                required property var modelData
                readonly property bool current: root.settings.section === modelData.value
                visible: root.settings.sections.indexOf(modelData.value) >= 0
                Layout.fillWidth: true
                implicitHeight: 36
                text: modelData.label
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: current
                Accessible.onPressAction: if (enabled) clicked()
                onClicked: root.settings.section = modelData.value
                contentItem: Row {
                    spacing: Theme.space2
                    Icon {
                        name: sectionButton.modelData.icon
                        size: 16
                        color: sectionButton.current ? Theme.textPrimary : Theme.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: sectionButton.text
                        color: sectionButton.current ? Theme.textPrimary : Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: Theme.radiusControl
                    color: sectionButton.current ? Theme.overlayActive : sectionButton.hovered ? Theme.overlayHover : "transparent"
                    FocusRing { control: sectionButton }
                }
            }
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: Theme.space4 }
        Button {
            id: aboutLink
            Layout.fillWidth: true
            text: "О проекте"
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: root.settings.openProjectPage()
            contentItem: Row {
                spacing: Theme.space2
                Icon { name: "external"; size: 14; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                Text { textFormat: Text.PlainText; text: aboutLink.text; color: Theme.accent; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSm }
            }
            background: Item { FocusRing { control: aboutLink } }
        }
        Text {
            visible: root.settings.appVersion !== ""
            text: "Версия " + root.settings.appVersion
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            Accessible.name: text
        }
    }

    ColumnLayout {
        id: pane
        x: nav.visible ? nav.width + Theme.space6 : 0
        width: parent.width - x
        spacing: Theme.space4

        AlertLine {
            Layout.fillWidth: true
            text: root.settings.errorText
        }

        // Voice
        ColumnLayout {
            Layout.fillWidth: true
            visible: !root.hasHost || root.settings.section === "voice"
            spacing: Theme.space3
            SettingsHeading { text: "Голос" }
            SettingsHeading { text: "Устройства"; sub: true }
            Column {
                objectName: "audio-device-settings"
                Layout.fillWidth: true
                spacing: Theme.space3
                Loader {
                    width: parent.width
                    active: root.audioDeviceSettings !== null
                    sourceComponent: root.audioDeviceSettings
                }
            }
            SettingsHeading { text: "Микрофон"; sub: true }
            SettingsCard {
                Layout.fillWidth: true
                SettingsSlider {
                    Layout.fillWidth: true
                    label: "Громкость моего микрофона"
                    hint: "Насколько громко вас слышат другие"
                    from: 0; to: 200; stepSize: 1
                    value: root.prefs.microphoneGain
                    onMoved: function(v) { root.prefs.microphoneGain = Math.round(v) }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space1
                    Text {
                        textFormat: Text.PlainText
                        text: "Шумоподавление"
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMd
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.settings.noiseHintFor(root.prefs.noiseMode)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXs
                        Accessible.name: text
                    }
                    Row {
                        spacing: Theme.space2
                        Accessible.role: Accessible.Grouping
                        Accessible.name: "Шумоподавление"
                        Repeater {
                            model: [ { value: "off", label: "Выкл" }, { value: "standard", label: "Обычное" },
                                     { value: "strong", label: "Сильное" } ]
                            delegate: RadioButton {
                                required property var modelData
                                text: modelData.label
                                checked: root.prefs.noiseMode === modelData.value
                                focusPolicy: Qt.StrongFocus
                                font.family: Theme.fontFamily
                                palette.windowText: Theme.textPrimary
                                Accessible.name: text
                                Accessible.onPressAction: if (enabled) clicked()
                                onClicked: root.prefs.noiseMode = modelData.value
                            }
                        }
                    }
                }
                SettingsSlider {
                    Layout.fillWidth: true
                    visible: root.prefs.noiseMode === "strong"
                    label: "Сила"
                    hint: "Насколько глушить остаток шума между фразами. На высоких значениях может обрезаться тихая речь."
                    from: 0; to: 100; stepSize: 5
                    value: root.prefs.noiseStrength
                    leftLabel: "Мягко"
                    rightLabel: "Жёстко"
                    announcement: root.settings.strengthText(Math.round(root.prefs.noiseStrength))
                    onMoved: function(v) { root.prefs.noiseStrength = Math.round(v) }
                }
                SettingsSwitch {
                    id: echoRow
                    Layout.fillWidth: true
                    label: "Эхоподавление"
                    hint: "Нужно, если вы без наушников"
                    value: root.prefs.echoCancellation
                    onRequested: function(on) { root.prefs.echoCancellation = on; echoRow.resync() }
                }
            }
        }

        // Hotkeys
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.hasHost && root.settings.section === "keys"
            spacing: Theme.space3
            SettingsHeading { text: "Горячие клавиши" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsSwitch {
                    id: globalRow
                    Layout.fillWidth: true
                    label: "Глобальные сочетания"
                    hint: "Работают в голосовом канале, даже когда окно свёрнуто. Одиночные клавиши перехватываются и в других программах."
                    value: root.prefs.voiceHotkeys
                    onRequested: function(on) { root.prefs.voiceHotkeys = on; globalRow.resync() }
                }
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text { textFormat: Text.PlainText; text: "Push-to-talk"; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontMd }
                        Text { textFormat: Text.PlainText; text: "Удерживайте, чтобы говорить"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
                    }
                    Rectangle {
                        implicitWidth: 48
                        implicitHeight: 28
                        radius: Theme.radiusControl
                        color: Theme.bgInput
                        border.color: Theme.borderStrong
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Push-to-talk: F8"
                        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: "F8"; color: Theme.textPrimary; font.family: Theme.monoFamily; font.pixelSize: Theme.fontSm }
                    }
                }
                HotkeyRow {
                    Layout.fillWidth: true
                    settings: root.settings
                    label: "Включить или выключить микрофон"
                    key: "microphoneHotkey"
                    hotkey: root.prefs.microphoneHotkey
                }
                HotkeyRow {
                    Layout.fillWidth: true
                    settings: root.settings
                    label: "Включить или выключить входящий звук"
                    key: "audioHotkey"
                    hotkey: root.prefs.audioHotkey
                }
                AlertLine {
                    Layout.fillWidth: true
                    text: root.settings.hotkeyError
                }
                Text {
                    objectName: "hotkey-status"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.settings.hotkeyStatus
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Column {
                    objectName: "voice-hotkey-status"
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    Loader {
                        width: parent.width
                        active: root.voiceHotkeyStatus !== null
                        sourceComponent: root.voiceHotkeyStatus
                    }
                }
            }
        }

        // Application
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.hasHost && root.settings.section === "app"
            spacing: Theme.space3
            SettingsHeading { text: "Приложение" }
            SettingsCard {
                Layout.fillWidth: true
                SettingsSwitch {
                    id: trayRow
                    Layout.fillWidth: true
                    label: "Сворачивать в трей"
                    hint: "Крестик прячет окно, а не закрывает приложение"
                    value: root.prefs.closeToTray
                    switchEnabled: !root.settings.busy
                    onRequested: function(on) { root.settings.switchCloseToTray(on) }
                }
                SettingsSwitch {
                    id: autostartRow
                    Layout.fillWidth: true
                    label: root.settings.autostartText
                    value: root.settings.autostartOn
                    switchEnabled: !root.settings.busy && root.settings.autostartKnown
                    onRequested: function(on) { root.settings.switchAutostart(on) }
                }
                SettingsSwitch {
                    id: notifyRow
                    Layout.fillWidth: true
                    label: "Уведомления о сообщениях"
                    hint: "Когда окно не в фокусе"
                    value: root.prefs.notifications
                    switchEnabled: !root.settings.busy
                    onRequested: function(on) { root.settings.switchNotifications(on) }
                }
            }
        }

        // Updates
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.hasHost && root.settings.section === "updates" && root.update.available
            spacing: Theme.space3
            SettingsHeading { text: "Обновления" }
            SettingsCard {
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space3
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: "Lumetra " + root.settings.appVersion
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                            font.weight: Theme.weightSemibold
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.update.statusText !== "" ? root.update.statusText : "Нажмите, чтобы проверить новую версию"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    LButton {
                        visible: root.update.hasUpdate
                        kind: "primary"
                        text: "Установить"
                        enabled: !root.update.busy
                        onClicked: root.update.install()
                    }
                    LButton {
                        visible: !root.update.hasUpdate
                        kind: "secondary"
                        text: "Проверить"
                        busy: root.update.busy
                        enabled: !root.update.busy
                        onClicked: root.update.checkNow()
                    }
                }
                SettingsSwitch {
                    id: autoCheckRow
                    Layout.fillWidth: true
                    label: "Проверять автоматически"
                    hint: "Раз в полчаса"
                    value: root.prefs.checkUpdates
                    onRequested: function(on) { root.prefs.checkUpdates = on; autoCheckRow.resync() }
                }
                AlertLine {
                    Layout.fillWidth: true
                    text: root.update.hasUpdate ? "" : root.update.errorText
                }
            }
        }
    }
}
