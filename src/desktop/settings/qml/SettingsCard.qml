import QtQuick
import QtQuick.Layouts
import Lumetra.App

// A raised card that stacks its rows.
Rectangle {
    default property alias rows: column.data
    implicitHeight: column.implicitHeight + 2 * Theme.space4
    radius: Theme.radiusCard
    color: Theme.bgRaised
    border.color: Theme.border
    border.width: 1
    ColumnLayout {
        id: column
        x: Theme.space4
        y: Theme.space4
        width: parent.width - 2 * Theme.space4
        spacing: Theme.space4
    }
}
