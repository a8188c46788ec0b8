import QtQuick
import Lumetra.App

// The project's text: plain by default, so a name, title or error from outside the
// program is shown as written and never read as markup. Set textFormat only for text
// the program itself marks up.
Text {
    textFormat: Text.PlainText
    color: Theme.textPrimary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
}
