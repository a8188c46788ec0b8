import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// Sign-in and registration, drawn on the window's own background colour.
Item {
    id: screen
    objectName: "signInScreen"
    required property AppFrame frame
    readonly property bool registering: frame.mode === "register"
    readonly property bool narrow: width < Theme.breakpointNarrow

    // A quiet wash of the accent colour from the top right.
    Rectangle {
        anchors.fill: parent
        antialiasing: true
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Qt.rgba(0.424, 0.549, 1, 0.0) }
            GradientStop { position: 1.0; color: Qt.rgba(0.424, 0.549, 1, 0.07) }
        }
    }
    Rectangle {
        anchors.fill: parent
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0.424, 0.549, 1, 0.06) }
            GradientStop { position: 0.6; color: Qt.rgba(0.424, 0.549, 1, 0.0) }
        }
    }

    IconButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.space4
        z: 2
        iconName: "settings"
        label: "Настройки"
        tip: "Настройки"
        size: 36
        onClicked: screen.frame.settingsOpen = true
    }

    Connections {
        target: screen.frame
        function onFocusField(field) {
            const registration = registrationFields.item
            const item = { email: email, password: password,
                           login: registration ? registration.login : null,
                           displayName: registration ? registration.displayName : null,
                           testerCode: testerCodeField.item }[field]
            if (item)
                item.field.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, layout.implicitHeight + 64 + Theme.space8)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        RowLayout {
            id: layout
            // Centred, but clear of the settings button in the corner.
            x: (scroller.width - width) / 2
            y: Math.max(64, (scroller.height - implicitHeight) / 2)
            width: Math.min(scroller.width - 2 * Theme.space6, screen.narrow ? 420 : 920)
            spacing: screen.narrow ? 0 : 64

            // Introduction
            ColumnLayout {
                visible: !screen.narrow
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignVCenter
                spacing: 0

                RowLayout {
                    spacing: Theme.space3
                    Logo { size: 44 }
                    Text {
                        textFormat: Text.PlainText
                        text: "Lumetra"
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXl
                        font.weight: Theme.weightBold
                    }
                }
                Text {
                    Layout.topMargin: Theme.space8
                    Layout.fillWidth: true
                    text: "Голос и чат\nдля своей компании"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: 34
                    font.weight: Theme.weightBold
                    lineHeight: 1.08
                    Accessible.role: Accessible.Heading
                    Accessible.name: "Голос и чат для своей компании"
                }
                Text {
                    Layout.topMargin: Theme.space4
                    Layout.fillWidth: true
                    text: "Приватные сообщества для игровых друзей: каналы, голос без задержек и ничего лишнего."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    lineHeight: Theme.lineHeight
                }
                Column {
                    Layout.topMargin: Theme.space6
                    spacing: Theme.space3
                    Repeater {
                        model: [
                            { icon: "speaker", text: "Голосовые каналы с push-to-talk" },
                            { icon: "hash", text: "Текстовые каналы с ответами и реакциями" },
                            { icon: "shield", text: "Вход только по приглашению" }
                        ]
                        delegate: Row {
                            required property var modelData
                            spacing: Theme.space3
                            Rectangle {
                                width: 32; height: 32; radius: 8
                                color: Theme.accentSoft
                                Icon { anchors.centerIn: parent; name: modelData.icon; size: 16; color: Theme.accent }
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.text
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontMd
                            }
                        }
                    }
                }
            }

            // The form card
            Rectangle {
                id: card
                Layout.fillWidth: screen.narrow
                Layout.preferredWidth: screen.narrow ? -1 : 400
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: form.implicitHeight + 2 * Theme.space8
                radius: Theme.radiusCard + 4
                color: Theme.bgRaised
                border.color: Theme.border
                border.width: 1

                ColumnLayout {
                    id: form
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: Theme.space8
                    spacing: Theme.space4

                    RowLayout {
                        visible: screen.narrow
                        spacing: Theme.space2
                        Logo { size: 28 }
                        Text {
                            textFormat: Text.PlainText
                            text: "Lumetra"
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontLg
                            font.weight: Theme.weightBold
                        }
                    }

                    TabSwitch {
                        Layout.fillWidth: true
                        accessibleName: "Режим входа"
                        tabs: [{ value: "login", label: "Вход" }, { value: "register", label: "Регистрация" }]
                        current: screen.frame.mode
                        tabsEnabled: !screen.frame.busy
                        onPicked: value => screen.frame.switchMode(value)
                    }

                    ColumnLayout {
                        Layout.topMargin: Theme.space2
                        spacing: Theme.space1
                        Text {
                            text: screen.registering ? "Создайте аккаунт" : "С возвращением!"
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: 24
                            font.weight: Theme.weightBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: screen.registering ? "Пара полей, и можно звать друзей." : "Рады снова видеть. Войдите, чтобы продолжить."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        visible: screen.frame.pendingInvite !== ""
                        implicitHeight: inviteNote.implicitHeight + 2 * Theme.space3
                        radius: Theme.radiusControl
                        color: Theme.accentSoft
                        border.color: Qt.rgba(0.424, 0.549, 1, 0.3)
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: inviteNote.text
                        Row {
                            anchors.fill: parent
                            anchors.margins: Theme.space3
                            spacing: Theme.space2
                            Icon { name: "userPlus"; size: 16; color: Theme.accent }
                            Text {
                                id: inviteNote
                                width: parent.width - 24
                                text: "Войдите, чтобы принять приглашение в сообщество."
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.textPrimary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSm
                                Accessible.ignored: true
                            }
                        }
                    }

                    FormField {
                        id: email
                        Layout.fillWidth: true
                        label: "Email"
                        placeholder: "name@example.com"
                        text: screen.frame.email
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        error: screen.frame.invalidField === "email" ? screen.frame.formCheckMessage : ""
                        onEdited: screen.frame.email = field.text
                        onAccepted: screen.frame.submit()
                    }

                    // The registration fields are built when first needed: the
                    // sign-in form is what most starts show.
                    Loader {
                        id: registrationFields
                        active: screen.registering
                        visible: active
                        Layout.fillWidth: true
                        sourceComponent: RowLayout {
                            readonly property alias login: login
                            readonly property alias displayName: displayName
                            spacing: Theme.space3
                            FormField {
                                id: login
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignTop
                                label: "Логин"
                                placeholder: "nickname"
                                hint: "Латиница, цифры и _, от 3 до 24"
                                text: screen.frame.login
                                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferLatin
                                error: screen.frame.invalidField === "login" ? screen.frame.formCheckMessage : ""
                                onEdited: screen.frame.login = field.text
                                onAccepted: screen.frame.submit()
                            }
                            FormField {
                                id: displayName
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignTop
                                label: "Имя"
                                placeholder: "Как вас называть"
                                hint: "Видно другим участникам"
                                maximumLength: 40
                                text: screen.frame.displayName
                                error: screen.frame.invalidField === "displayName" ? screen.frame.formCheckMessage : ""
                                onEdited: screen.frame.displayName = field.text
                                onAccepted: screen.frame.submit()
                            }
                        }
                    }

                    Loader {
                        id: testerCodeField
                        active: screen.frame.testerCodeShown
                        visible: active
                        Layout.fillWidth: true
                        sourceComponent: FormField {
                            label: "Код тестера"
                            placeholder: "LX-…"
                            maximumLength: 64
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            text: screen.frame.testerCode
                            error: screen.frame.invalidField === "testerCode" ? screen.frame.formCheckMessage : ""
                            onEdited: screen.frame.testerCode = field.text
                            onAccepted: screen.frame.submit()
                        }
                    }

                    FormField {
                        id: password
                        Layout.fillWidth: true
                        label: "Пароль"
                        hint: screen.registering ? "Не короче 10 символов" : ""
                        maximumLength: 128
                        echoMode: screen.frame.passwordShown ? TextInput.Normal : TextInput.Password
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        text: screen.frame.password
                        error: screen.frame.invalidField === "password" ? screen.frame.formCheckMessage : ""
                        onEdited: screen.frame.password = field.text
                        onAccepted: screen.frame.submit()
                        trailing: IconButton {
                            size: 32
                            iconName: screen.frame.passwordShown ? "eyeOff" : "eye"
                            label: screen.frame.passwordShown ? "Скрыть пароль" : "Показать пароль"
                            checked: screen.frame.passwordShown
                            Accessible.checkable: true
                            Accessible.checked: checked
                            onClicked: screen.frame.passwordShown = !screen.frame.passwordShown
                        }
                    }

                    AlertLine {
                        Layout.fillWidth: true
                        text: screen.frame.errorText
                    }

                    LButton {
                        id: submit
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.space1
                        implicitHeight: 44
                        kind: "primary"
                        text: screen.registering ? "Создать аккаунт" : "Войти"
                        busy: screen.frame.busy
                        enabled: !screen.frame.busy
                        onClicked: screen.frame.submit()
                    }
                }
            }
        }
    }
}
