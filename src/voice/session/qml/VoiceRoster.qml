import QtQuick
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Voice

// Who is in a voice channel, under its row in the sidebar. The sidebar sets `people`
// (the channel row's presence entries); `roster` is the VoiceRoster model shown.
ListView {
    id: list
    property var people: []
    property VoiceRosterModel roster: VoiceRosterModel { people: list.people }
    model: roster
    interactive: false
    implicitHeight: contentHeight
    spacing: Theme.space1
    Accessible.role: Accessible.List
    Accessible.name: "В голосовом канале"
    delegate: RowLayout {
        required property string identity
        required property string displayName
        required property bool megaAdmin
        width: ListView.view.width
        spacing: Theme.space2
        Accessible.role: Accessible.ListItem
        Accessible.name: displayName
        Avatar {
            size: 20
            name: displayName
            userId: identity
        }
        LText {
            Layout.fillWidth: true
            text: displayName
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSm
            Tip.text: displayName
        }
        MegaAdminBadge {
            visible: megaAdmin
            compact: true
        }
    }
}
