import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Lumetra.App

// The main window: one of the three screens, the two application dialogs and
// the shared tooltip.
ApplicationWindow {
    id: window
    required property AppFrame frame
    // The preferences record, for the settings view.
    required property QtObject preferences
    // What the signed-in workspace needs from the program.
    required property QtObject workspaceServices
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
    // restoring screen while the restore goes on. When the restore ends
    // without a user, whatever is left of it is finished at once (a Loader
    // turned synchronous completes its build), so the sign-in screen is the
    // next frame.
    Loader {
        id: signInLoader
        anchors.fill: parent
        asynchronous: window.frame.screen === "restoring"
        active: window.frame.screen !== "signedIn"
        visible: window.frame.screen === "signIn"
        sourceComponent: SignInScreen { frame: window.frame }
    }
    // The signed-in layout and the two dialogs are read from their files when
    // first wanted: the sign-in screen does not wait for the workspace's types.
    ViewLoader {
        anchors.fill: parent
        wanted: window.frame.screen === "signedIn"
        view: "SignedInLayout.qml"
        viewProperties: ({
            frame: window.frame,
            workspaceServices: window.workspaceServices,
            settings: window.settings,
            voice: window.voice
        })
    }
    // Built only once the window is shown: a restore that ends while the window
    // is still being built never needs it.
    Loader {
        anchors.fill: parent
        active: window.visible
                && (window.frame.screen === "restoring"
                    || (window.frame.screen === "signIn" && signInLoader.status !== Loader.Ready))
        sourceComponent: RestoringScreen {}
    }

    // The dialog is built when first opened and kept from then on.
    ViewLoader {
        id: settingsLoader
        wanted: window.frame.settingsOpen || item !== null
        view: "SettingsDialog.qml"
        viewProperties: ({
            frame: window.frame,
            preferences: window.preferences,
            settings: window.settings,
            voice: window.voice,
            isOpen: Qt.binding(() => window.frame.settingsOpen)
        })
    }
    Connections {
        target: settingsLoader.item
        function onDismissed() { window.frame.settingsOpen = false }
    }

    ViewLoader {
        id: codesLoader
        wanted: window.frame.userIsAdmin && window.codes !== null && (window.frame.codesOpen || item !== null)
        view: "CodesDialog.qml"
        viewProperties: ({
            codes: Qt.binding(() => window.codes),
            isOpen: Qt.binding(() => window.frame.codesOpen)
        })
    }
    Connections {
        target: codesLoader.item
        function onDismissed() { window.frame.codesOpen = false }
    }

    // Installed once the frame is up.
    TooltipOverlay {
        parent: T.Overlay.overlay
        targetWindow: window
    }
}
