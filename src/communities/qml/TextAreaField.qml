import QtQuick
import QtQuick.Controls.Basic
import Lumetra.App

// A labelled multi-line field with a character limit; "необязательно" beside the label
// when optional.
Column {
    id: root
    property string label
    property bool optional: false
    property int rows: 2
    property string placeholder
    property int maximumLength: 400
    property string text
    property string error
    signal edited(string value)
    spacing: 6

    Row {
        spacing: Theme.space2
        Text {
            text: root.label
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            font.weight: Theme.weightSemibold
            Accessible.ignored: true
        }
        Text {
            visible: root.optional
            text: "необязательно"
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            Accessible.ignored: true
        }
    }
    TextArea {
        id: area
        width: parent.width
        text: root.text
        placeholderText: root.placeholder
        placeholderTextColor: Theme.textMuted
        color: Theme.textPrimary
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        selectByMouse: true
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontMd
        implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, root.rows * 20 + topPadding + bottomPadding)
        Accessible.name: root.label
        onTextChanged: {
            if (length > root.maximumLength)
                remove(root.maximumLength, length)
            if (text !== root.text)
                root.edited(text)
        }
        background: Rectangle {
            radius: Theme.radiusControl
            color: Theme.bgInput
            border.width: 1
            border.color: root.error !== "" ? Theme.danger : area.activeFocus ? Theme.accent : Theme.border
        }
    }
    Text {
        visible: root.error !== ""
        width: parent.width
        text: root.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
    }
}
