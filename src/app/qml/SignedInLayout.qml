import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Voice

// The signed-in frame: the update notice area on top, then the workspace, whose
// sidebar dock holds the account panel; the error toast floats above.
Rectangle {
    id: root
    required property AppFrame frame
    // The frame's voice (FrameVoice): its `panel` drives the voice dock; null without voice.
    property QtObject voice: null
    color: Theme.bgContent

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Where the update notice appears.
        Column {
            objectName: "update-notice"
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Community rail
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: Theme.railWidth
                color: Theme.bgRail
                Tip.rail: true
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: Theme.space3
                    spacing: Theme.space2
                    Logo { size: 48 }
                    Rectangle { width: 32; height: 2; radius: 1; color: Theme.border; anchors.horizontalCenter: parent.horizontalCenter }
                }
            }

            // Channel sidebar with the dock at its foot
            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: Theme.sidebarWidth
                color: Theme.bgSidebar
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    Item {
                        objectName: "channel-sidebar"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                    }
                    Loader {
                        objectName: "voice-dock"
                        Layout.fillWidth: true
                        active: root.voice !== null && root.voice.panel !== null
                        visible: active && root.voice.panel.dockVisible
                        sourceComponent: VoicePanel { controller: root.voice.panel }
                    }
                    AccountPanel {
                        Layout.fillWidth: true
                        frame: root.frame
                    }
                }
            }

            // Content
            Item {
                objectName: "workspace-content"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Column {
                    anchors.centerIn: parent
                    spacing: Theme.space3
                    width: Math.min(parent.width - 2 * Theme.space6, 360)
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "Добро пожаловать, " + root.frame.userDisplayName
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontXl
                        font.weight: Theme.weightSemibold
                    }
                }
            }
        }
    }

    ErrorToast {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.space6
        width: Math.min(parent.width - 2 * Theme.space6, 520)
        text: root.frame.errorText
        onDismiss: root.frame.clearError()
    }
}
