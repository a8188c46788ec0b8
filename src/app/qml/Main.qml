import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lumetra.App
import Lumetra.Communities

// The main window: one of the three screens, the two application dialogs and
// the shared tooltip.
ApplicationWindow {
    id: window
    required property AppFrame frame
    // The preferences record, for the settings view.
    required property QtObject preferences
    // What the signed-in workspace needs from the program.
    required property CommunitiesServices workspaceServices
    // Makes the text channel views; set by the program once the window exists.
    property QtObject channelViews: null
    // The settings controller (DesktopSettings).
    required property QtObject settings
    // The registration codes controller, while the user is an administrator.
    property QtObject codes: null
    // Voice in the frame (its `panel` while signed in); null in a program without voice.
    property QtObject voice: null

    title: "Lumetra"
    width: 960
    height: 680
    minimumWidth: 400
    minimumHeight: 420
    visible: false // shown by the host (or by main without one)
    color: Theme.bgContent
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd
    // Standard controls that take their colours from the palette (the voice views, lists
    // of choices) follow the dark theme.
    palette.window: Theme.bgContent
    palette.windowText: Theme.textPrimary
    palette.base: Theme.bgInput
    palette.alternateBase: Theme.bgSidebar
    palette.text: Theme.textPrimary
    palette.button: Theme.bgInput
    palette.buttonText: Theme.textPrimary
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.textOnAccent
    palette.placeholderText: Theme.textMuted
    palette.toolTipBase: Theme.bgRaised
    palette.toolTipText: Theme.textPrimary
    palette.light: Theme.bgRaised
    palette.midlight: Theme.bgRaised
    palette.mid: Theme.textMuted
    palette.dark: Theme.textSecondary

    // The sign-in screen is built at once, in the background under the
    // restoring screen (the restore's own work goes on meanwhile), so it is
    // ready the moment the restore ends without a user.
    Loader {
        id: signInLoader
        anchors.fill: parent
        asynchronous: true
        active: window.frame.screen !== "signedIn"
        visible: window.frame.screen === "signIn"
        sourceComponent: SignInScreen { frame: window.frame }
    }
    Loader {
        anchors.fill: parent
        active: window.frame.screen === "signedIn"
        sourceComponent: SignedInLayout {
            frame: window.frame
            workspaceServices: window.workspaceServices
            channelViews: window.channelViews
            settings: window.settings
            voice: window.voice
        }
    }
    Loader {
        anchors.fill: parent
        active: window.frame.screen === "restoring"
                || (window.frame.screen === "signIn" && signInLoader.status !== Loader.Ready)
        sourceComponent: RestoringScreen {}
    }

    // The dialog is built when first opened and kept from then on.
    Loader {
        active: window.frame.settingsOpen || item !== null
        sourceComponent: SettingsDialog {
            frame: window.frame
            preferences: window.preferences
            settings: window.settings
            voice: window.voice
            isOpen: window.frame.settingsOpen
            onDismissed: window.frame.settingsOpen = false
        }
    }

    Loader {
        active: window.frame.userIsAdmin && window.codes !== null && (window.frame.codesOpen || item !== null)
        sourceComponent: CodesDialog {
            codes: window.codes
            isOpen: window.frame.codesOpen
            onDismissed: window.frame.codesOpen = false
        }
    }

    // Installed once the frame is up.
    TooltipOverlay {
        parent: T.Overlay.overlay
        targetWindow: window
    }
}
