import QtQuick

// Builds a view from its file while `wanted` holds and drops it when it no
// longer does. Naming the view by address keeps its file, and every type that
// file uses, out of the window's own start-up: they are read when the view is
// first wanted. `viewProperties` is read each time the view is built; a value
// made with Qt.binding stays bound.
Loader {
    id: root
    property bool wanted: false
    property url view
    property var viewProperties: ({})

    function follow() {
        if (wanted && source !== view)
            setSource(view, viewProperties)
        else if (!wanted && source.toString() !== "")
            setSource("")
    }
    onWantedChanged: follow()
    Component.onCompleted: follow()
}
