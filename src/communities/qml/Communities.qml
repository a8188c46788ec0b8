import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Lumetra.App
import Lumetra.Communities

// The signed-in workspace: community rail, channel sidebar (with the dock for the voice
// panel and the account panel), content area and members panel, laid out by window width.
// Everything it shows comes from the controller; this file only lays out and binds.
Item {
    id: root

    required property CommunitiesServices services
    property string userId
    property string pendingInvite
    // The voice roster under an occupied voice channel; it receives `people`.
    property Component rosterComponent: null
    // The sidebar dock: the voice panel above the account panel.
    default property alias dock: dockColumn.data

    signal sessionExpired()
    signal inviteCleared()
    signal joinVoice(channel voiceChannel)

    readonly property alias controller: ctl
    readonly property bool wide: width > Theme.breakpointWide
    readonly property bool narrow: width <= Theme.breakpointNarrow

    CommunitiesController {
        id: ctl
        services: root.services
        userId: root.userId
        pendingInvite: root.pendingInvite
        windowFocused: root.Window.active
        onSessionExpired: root.sessionExpired()
        onInviteCleared: root.inviteCleared()
        onJoinVoice: channel => root.joinVoice(channel)
    }
    Component.onCompleted: {
        ctl.membersPanelShown = (root.Window.window ? root.Window.window.width : root.width) >= 1180
        ctl.start()
    }
    Component.onDestruction: ctl.stop()

    Accessible.role: Accessible.Pane
    Accessible.name: "Рабочее пространство"
    AccessibleExtras.busy: ctl.busy

    Shortcut {
        sequence: "Escape"
        enabled: ctl.openDialog === "" && (ctl.menuOpen || ctl.drawerOpen)
        onActivated: ctl.escape()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Rail and sidebar: columns in wide windows, a drawer in narrow ones.
        Item {
            id: navSlot
            Layout.fillHeight: true
            Layout.preferredWidth: root.narrow ? 0 : Theme.railWidth + Theme.sidebarWidth
            visible: !root.narrow
        }

        ContentArea {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: ctl
            narrow: root.narrow
        }

        MembersPanel {
            objectName: "members-column"
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.membersWidth
            visible: root.wide && ctl.hasCommunity && ctl.membersPanelShown
            controller: ctl
        }
    }

    // The members panel over the content's right edge in windows of 1100 px or less.
    MembersPanel {
        objectName: "members-overlay"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: Theme.membersOverlayWidth
        visible: !root.wide && ctl.hasCommunity && ctl.membersPanelShown
        controller: ctl
        overlay: true
        z: 5
    }

    // The drawer's dimmed backdrop.
    Rectangle {
        objectName: "drawer-backdrop"
        anchors.fill: parent
        visible: root.narrow && ctl.drawerOpen
        color: Theme.backdrop
        z: 9
        MouseArea {
            anchors.fill: parent
            onClicked: ctl.drawerOpen = false
        }
    }

    Row {
        id: nav
        objectName: "navigation"
        z: 10
        height: root.height
        parent: root.narrow ? root : navSlot
        x: root.narrow ? (ctl.drawerOpen ? 0 : -width) : 0
        visible: !root.narrow || ctl.drawerOpen || x > -width
        Behavior on x { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }

        CommunityRail {
            height: parent.height
            width: Theme.railWidth
            controller: ctl
        }
        ChannelSidebar {
            height: parent.height
            width: Theme.sidebarWidth
            controller: ctl
            rosterComponent: root.rosterComponent
            Column {
                id: dockColumn
                width: parent ? parent.width : 0
            }
        }
    }

    // A press anywhere outside the sidebar header closes the community menu; the press
    // goes on to whatever is under it.
    MouseArea {
        anchors.fill: parent
        z: 20
        enabled: ctl.menuOpen
        visible: enabled
        propagateComposedEvents: true
        onPressed: mouse => {
            const header = nav.mapToItem(root, 0, 0)
            const inHeader = mouse.x >= header.x + Theme.railWidth && mouse.x < header.x + Theme.railWidth + Theme.sidebarWidth
                && mouse.y < 56
            const inMenu = menuFrame.visible && menuFrame.contains(mapToItem(menuFrame, mouse.x, mouse.y))
            if (!inHeader && !inMenu)
                ctl.menuOpen = false
            mouse.accepted = false
        }
    }

    CommunityMenu {
        id: menuFrame
        z: 21
        controller: ctl
        visible: ctl.menuOpen
        x: nav.mapToItem(root, Theme.railWidth, 0).x + Theme.space2
        y: 56
        width: Theme.sidebarWidth - 2 * Theme.space2
    }

    // The error strip while no dialog is open.
    ErrorToast {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.space6
        width: Math.min(parent.width - 2 * Theme.space6, 520)
        z: 30
        text: ctl.openDialog === "" ? ctl.errorText : ""
        onDismiss: ctl.clearError()
    }

    CreateCommunityDialog { controller: ctl }
    JoinCommunityDialog { controller: ctl }
    ChannelDialog { controller: ctl }
    CommunityDialog { controller: ctl; userId: root.userId }
    ConfirmBox { confirmation: root.services.confirmationDialog }
}
