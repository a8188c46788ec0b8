import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// The one OK/Cancel box of the signed-in session's questions (ConfirmationService).
AppDialog {
    id: box
    property var confirmation: null
    title: confirmation ? confirmation.question : ""
    isOpen: confirmation !== null && confirmation.pending
    onDismissed: if (confirmation && confirmation.pending) confirmation.answer(false)
    footer: [
        LButton { kind: "secondary"; text: "Отмена"; onClicked: box.confirmation.answer(false) },
        LButton { kind: "danger"; text: "OK"; onClicked: box.confirmation.answer(true) }
    ]
}
