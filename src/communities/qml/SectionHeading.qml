import QtQuick
import Lumetra.App

Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.textPrimary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontLg
    font.weight: Theme.weightSemibold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
