import QtQuick
import Lumetra.Chat

// A channel view for hosts that hand over the channel as a map: it makes its controller
// through `factory` once the channel and the user are known, and passes on `read` and
// `sessionExpired`. `leading` and `trailing` fill the header's two places.
Item {
    id: pane
    property var factory: null
    property var channel: ({})
    property string userId
    property bool canModerate: false
    property Component leading
    property Component trailing

    signal read()
    signal sessionExpired()

    property var controller: null

    function make() {
        if (controller !== null || factory === null || !channel || !channel.id || userId === "")
            return
        const c = factory.create(channel, userId, canModerate, pane)
        if (c === null)
            return
        c.read.connect(pane.read)
        c.sessionExpired.connect(pane.sessionExpired)
        controller = c
    }
    // A made controller follows its channel's record and the user's rights.
    function follow() {
        if (controller !== null && factory !== null && channel && channel.id)
            factory.update(controller, channel, canModerate)
    }
    onFactoryChanged: Qt.callLater(make)
    onChannelChanged: { follow(); Qt.callLater(make) }
    onCanModerateChanged: follow()
    onUserIdChanged: Qt.callLater(make)
    Component.onCompleted: Qt.callLater(make)

    Loader {
        anchors.fill: parent
        active: pane.controller !== null
        sourceComponent: ChannelView {
            controller: pane.controller
            headerStart: pane.leading
            headerEnd: pane.trailing
        }
    }
}
