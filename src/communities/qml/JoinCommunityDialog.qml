import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App
import Lumetra.Communities

// Join by invite code; with a pending invite it offers "Отклонить".
AppDialog {
    id: dialog
    required property CommunitiesController controller
    readonly property bool invited: controller.pendingInvite !== ""
    title: "Вступить в сообщество"
    subtitle: invited ? "Вас пригласили в сообщество. Подтвердите вступление." : "Введите код, который прислал друг."
    isOpen: controller.openDialog === "join"
    onDismissed: if (controller.openDialog === "join") controller.closeDialog()

    FormField {
        width: parent.width
        label: "Код приглашения"
        placeholder: "a1b2c3…"
        maximumLength: 64
        text: dialog.controller.joinCode
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
        field.font.family: Theme.monoFamily
        error: dialog.controller.invalidField === "joinCode" ? dialog.controller.formCheckMessage : ""
        onEdited: dialog.controller.joinCode = field.text
        onAccepted: dialog.controller.submitJoin()
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        // Fixed wording only; no user text goes through this label.
        text: "Ссылка вида <font face=\"" + Theme.monoFamily + "\">lumetra://invite/…</font> открывает это окно сама."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        Accessible.name: "Ссылка вида lumetra://invite/… открывает это окно сама."
    }
    AlertLine { width: parent.width; text: dialog.controller.errorText }

    footer: [
        LButton {
            kind: "secondary"
            text: dialog.invited ? "Отклонить" : "Отмена"
            onClicked: dialog.invited ? dialog.controller.declineInvite() : dialog.controller.closeDialog()
        },
        LButton { kind: "primary"; text: "Присоединиться"; enabled: !dialog.controller.busy; busy: dialog.controller.busy; onClicked: dialog.controller.submitJoin() }
    ]
}
