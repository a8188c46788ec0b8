import QtQuick
import Lumetra.App

// A section heading ("Голос") or, with `sub`, a small upper-case sub-heading.
Text {
    property bool sub: false
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: sub ? Theme.textSecondary : Theme.textPrimary
    font.family: Theme.fontFamily
    font.pixelSize: sub ? Theme.fontXs : Theme.fontLg
    font.weight: Theme.weightSemibold
    font.capitalization: sub ? Font.AllUppercase : Font.MixedCase
    font.letterSpacing: sub ? 0.6 : 0
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
