import QtQuick
import QtQuick.Controls.Basic

// A control-styled label, plain by default like LText.
Label {
    textFormat: Text.PlainText
}
