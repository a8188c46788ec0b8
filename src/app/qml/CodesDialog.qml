import QtQuick
import Lumetra.App

// The "Коды тестеров" dialog; its content is the registration codes view.
AppDialog {
    title: "Коды тестеров"
    subtitle: "Регистрация по коду. Каждый код срабатывает один раз."
    size: "lg"

    Column {
        objectName: "registration-codes"
        width: parent.width
        spacing: Theme.space3
    }
}
