import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// The plain OK/Cancel box for destructive actions.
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
