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

    title: "Lumetra"
    width: 960
    height: 680
    minimumWidth: 400
    minimumHeight: 420
    visible: true
    color: Theme.bgContent
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd

    Loader {
        anchors.fill: parent
        sourceComponent: window.frame.screen === "signedIn" ? signedIn
                       : window.frame.screen === "signIn" ? signIn : restoring
    }

    Component {
        id: restoring
        RestoringScreen {}
    }
    Component {
        id: signIn
        SignInScreen { frame: window.frame }
    }
    Component {
        id: signedIn
        SignedInLayout { frame: window.frame }
    }

    SettingsDialog {
        frame: window.frame
        preferences: window.preferences
        isOpen: window.frame.settingsOpen
        onDismissed: window.frame.settingsOpen = false
    }

    Loader {
        active: window.frame.userIsAdmin
        sourceComponent: CodesDialog {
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
