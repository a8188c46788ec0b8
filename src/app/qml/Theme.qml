pragma Singleton
import QtQuick

// Every colour, size and timing of the look, in one place.
QtObject {
    // Surfaces
    readonly property color bgRail: "#101217"
    readonly property color bgSidebar: "#15171D"
    readonly property color bgContent: "#1B1E25"
    readonly property color bgRaised: "#232731"
    readonly property color bgInput: "#12141A"
    readonly property color overlayHover: Qt.rgba(1, 1, 1, 0.05)
    readonly property color overlayActive: Qt.rgba(1, 1, 1, 0.09)
    readonly property color backdrop: Qt.rgba(0.02, 0.03, 0.05, 0.62)
    readonly property color border: Qt.rgba(1, 1, 1, 0.08)
    readonly property color borderStrong: Qt.rgba(1, 1, 1, 0.14)

    // Text
    readonly property color textPrimary: "#E8EAF0"
    readonly property color textSecondary: "#A3A9B8"
    readonly property color textMuted: "#6F7687"
    readonly property color textOnAccent: "#FFFFFF"

    // State
    readonly property color accent: "#6C8CFF"
    readonly property color accentHover: "#7D9AFF"
    readonly property color accentPressed: "#5B79E8"
    readonly property color accentSoft: Qt.rgba(0.424, 0.549, 1, 0.14)
    readonly property color success: "#3FB97A"
    readonly property color warning: "#E3A43B"
    readonly property color danger: "#E5484D"
    readonly property color dangerSoft: Qt.rgba(0.898, 0.282, 0.302, 0.14)
    readonly property color badge: "#F2C14E"
    readonly property color badgeSoft: Qt.rgba(0.949, 0.757, 0.306, 0.14)

    // Avatar tones tone-0 … tone-7
    readonly property var tones: ["#5B6EE1", "#3C9D8F", "#C0563F", "#8A5CD1", "#2E8BC0", "#B5476E", "#6D8A2F", "#B07A1E"]
    function tone(index) { return tones[Math.max(0, Math.min(7, index))] }

    // Type
    readonly property string fontFamily: "Noto Sans"
    readonly property string monoFamily: "DejaVu Sans Mono"
    readonly property int fontXs: 12
    readonly property int fontSm: 13
    readonly property int fontMd: 14
    readonly property int fontLg: 16
    readonly property int fontXl: 20
    readonly property int fontXxl: 28
    readonly property real lineHeight: 1.4
    readonly property int weightRegular: Font.Normal
    readonly property int weightSemibold: Font.DemiBold
    readonly property int weightBold: Font.Bold

    // Space (4 px grid)
    readonly property int space1: 4
    readonly property int space2: 8
    readonly property int space3: 12
    readonly property int space4: 16
    readonly property int space6: 24
    readonly property int space8: 32

    // Shape
    readonly property int radiusControl: 6
    readonly property int radiusCard: 10
    readonly property int radiusTile: 16
    readonly property int radiusTileSelected: 12
    readonly property int focusRing: 2
    readonly property int focusOffset: 2
    readonly property int controlHeight: 40
    readonly property int iconSize: 18
    readonly property real disabledOpacity: 0.4

    // Layout widths and breakpoints
    readonly property int railWidth: 72
    readonly property int sidebarWidth: 248
    readonly property int membersWidth: 248
    readonly property int membersOverlayWidth: 260
    readonly property int dialogSm: 460
    readonly property int dialogMd: 600
    readonly property int dialogLg: 880
    readonly property int breakpointWide: 1100
    readonly property int breakpointNarrow: 760
    readonly property int tooltipMaxWidth: 260

    // Motion
    readonly property int motionFast: 120
    readonly property int motionNormal: 160
    readonly property int tooltipDelay: 350
}
