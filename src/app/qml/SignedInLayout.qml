import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities
import Lumetra.Desktop
import Lumetra.Voice

// The signed-in frame: the update notice area on top, then the workspace, whose
// sidebar dock holds the voice panel above the account panel; the error toast floats above.
Rectangle {
    id: root
    required property AppFrame frame
    required property CommunitiesServices workspaceServices
    // The settings controller, whose update state the notice shows.
    property QtObject settings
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
            UpdateNotice {
                width: parent.width
                update: root.settings ? root.settings.update : null
            }
        }

        Communities {
            objectName: "workspace"
            Layout.fillWidth: true
            Layout.fillHeight: true
            services: root.workspaceServices
            userId: root.frame.userId
            pendingInvite: root.frame.pendingInvite
            onSessionExpired: root.frame.sessionExpired()
            onInviteCleared: root.frame.inviteCleared()
            onJoinVoice: channel => root.frame.joinVoice(channel)
            rosterComponent: presenceRoster

            Loader {
                objectName: "voice-dock"
                width: parent ? parent.width : 0
                active: root.voice !== null && root.voice.panel !== null
                visible: active && root.voice.panel.dockVisible
                sourceComponent: VoicePanel { controller: root.voice.panel }
            }
            AccountPanel {
                width: parent ? parent.width : 0
                frame: root.frame
            }
        }
    }

    // Who is in a voice channel, under its row: the sidebar hands it the channel's
    // presence entries in the order of the service's answer.
    Component {
        id: presenceRoster
        VoiceRoster {
            width: parent ? parent.width : 0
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
