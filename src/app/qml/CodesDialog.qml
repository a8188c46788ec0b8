import QtQuick
import Lumetra.App
import Lumetra.Admin

// The "Коды тестеров" dialog; its content is the registration codes view.
AppDialog {
    id: dialog
    // The RegistrationCodes controller; its open state follows the frame's flag.
    property QtObject codes
    title: "Коды тестеров"
    subtitle: "Регистрация по коду. Каждый код срабатывает один раз."
    size: "lg"

    RegistrationCodesView {
        objectName: "registration-codes"
        width: parent.width
        codes: dialog.codes
    }
}
