import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App

// A labelled slider with its hint, the value shown as "N%", and optional end labels.
ColumnLayout {
    id: root
    property string label
    property string hint
    property real from: 0
    property real to: 100
    property real stepSize: 1
    property real value
    property string announcement: Math.round(slider.value) + "%"
    property string leftLabel
    property string rightLabel
    signal moved(real value)

    spacing: Theme.space1

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontMd
            Accessible.ignored: true
        }
        Text {
            text: Math.round(slider.value) + "%"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            Accessible.ignored: true
        }
    }
    Text {
        Layout.fillWidth: true
        visible: root.hint !== ""
        text: root.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontXs
        Accessible.ignored: true
    }
    Slider {
        id: slider
        Layout.fillWidth: true
        from: root.from
        to: root.to
        stepSize: root.stepSize
        snapMode: Slider.SnapAlways
        value: root.value
        focusPolicy: Qt.StrongFocus
        Accessible.name: root.label
        Accessible.description: root.announcement
        onMoved: {
            root.moved(value)
            value = Qt.binding(function() { return root.value })
        }
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.bgInput
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 16
            height: 16
            radius: 8
            color: Theme.textPrimary
            FocusRing { control: slider }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        visible: root.leftLabel !== "" || root.rightLabel !== ""
        Text { textFormat: Text.PlainText; text: root.leftLabel; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
        Item { Layout.fillWidth: true }
        Text { textFormat: Text.PlainText; text: root.rightLabel; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontXs }
    }
}
