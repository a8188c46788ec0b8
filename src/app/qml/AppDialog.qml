import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Lumetra.App

// The modal dialog of every view. The owner binds `isOpen` to its flag and
// clears the flag on `dismissed()`, which follows every close (Escape, the
// close button, the backdrop, or the flag itself). The backdrop closes the
// dialog only for a press and a release that both land outside the card.
Popup {
    id: dialog
    property string title
    property string subtitle
    property string size: "sm" // "sm", "md" or "lg"
    property bool isOpen: false
    default property alias body: bodyColumn.data
    property alias footer: footerRow.data
    readonly property bool hasFooter: footerRow.children.length > 0
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnReleaseOutside
    width: Math.min(parent ? parent.width - 32 : 460, size === "lg" ? Theme.dialogLg : size === "md" ? Theme.dialogMd : Theme.dialogSm)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    padding: 0

    onIsOpenChanged: sync()
    Component.onCompleted: sync()
    function sync() {
        if (isOpen && !visible)
            open()
        else if (!isOpen && visible)
            close()
    }
    onOpened: {
        const first = ViewHelpers.firstInput(bodyColumn)
        if (first)
            first.forceActiveFocus(Qt.OtherFocusReason)
    }
    onClosed: dismissed()

    T.Overlay.modal: Rectangle {
        color: Theme.backdrop
        Behavior on opacity { NumberAnimation { duration: Theme.motionNormal } }
    }

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.motionNormal; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.98; to: 1; duration: Theme.motionNormal; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.motionFast; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.bgRaised
        border.color: Theme.border
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.space6
            Layout.bottomMargin: Theme.space4
            spacing: Theme.space3
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space1
                Text {
                    Layout.fillWidth: true
                    text: dialog.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXl
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    visible: dialog.subtitle !== ""
                    text: dialog.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            IconButton {
                Layout.alignment: Qt.AlignTop
                iconName: "x"
                iconSize: 20
                label: "Закрыть"
                onClicked: dialog.close()
            }
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: bodyColumn.implicitHeight + Theme.space6
            contentHeight: bodyColumn.implicitHeight + Theme.space6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
            Column {
                id: bodyColumn
                x: Theme.space6
                width: scroller.width - 2 * Theme.space6
                spacing: Theme.space4
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: dialog.hasFooter
            implicitHeight: visible ? footerRow.implicitHeight + 2 * Theme.space4 : 0
            color: Qt.rgba(0, 0, 0, 0.12)
            radius: Theme.radiusCard
            Rectangle { anchors.left: parent.left; anchors.right: parent.right; height: 1; color: Theme.border }
            Row {
                id: footerRow
                anchors.right: parent.right
                anchors.rightMargin: Theme.space6
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space2
                layoutDirection: Qt.LeftToRight
            }
        }
    }
}
