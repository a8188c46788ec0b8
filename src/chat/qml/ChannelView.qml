import QtQuick
import QtQml.Models
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Lumetra.App
import Lumetra.Chat

// One open text channel: header, search banner, history and composer, for a started
// ChannelViewController (the workspace makes, starts and closes it). The communities
// view may fill the two header places.
Rectangle {
    id: root
    required property ChannelViewController controller
    // Placed before the title (the channel-list button in narrow windows) and at the end
    // of the header (the members-panel toggle).
    property Component headerStart
    property Component headerEnd

    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property real windowHeight: Window.window ? Window.window.height : height

    color: Theme.bgContent

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ChannelHeader {
            Layout.fillWidth: true
            controller: root.controller
            windowWidth: root.windowWidth
            startComponent: root.headerStart
            endComponent: root.headerEnd
        }

        // The active search.
        Rectangle {
            Layout.fillWidth: true
            visible: root.controller.activeSearch !== ""
            implicitHeight: visible ? 44 : 0
            color: Theme.bgRaised
            Accessible.role: Accessible.StatusBar
            Accessible.name: "Результаты по запросу «" + root.controller.activeSearch + "»"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.space4
                anchors.rightMargin: Theme.space4
                spacing: Theme.space2
                Icon { name: "search"; size: 16; color: Theme.textSecondary }
                Text {
                    text: "Результаты по запросу «"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
                Text {
                    Layout.maximumWidth: root.width / 2
                    text: root.controller.activeSearch
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.weight: Theme.weightBold
                }
                Text {
                    text: "»"
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                }
                Item { Layout.fillWidth: true }
                LButton {
                    kind: "ghost"
                    text: "Сбросить"
                    enabled: !root.controller.userLoading
                    onClicked: root.controller.clearSearch()
                }
            }
        }

        // History.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                anchors.fill: parent
                // Newest first, laid out from the bottom: older pages grow upwards without
                // moving what is on screen.
                verticalLayoutDirection: ListView.BottomToTop
                model: root.controller.messages
                clip: true
                reuseItems: true
                // No highlight follows the current entry: it would glide after every new
                // message (a frame for each step) with nothing to show.
                highlightFollowsCurrentItem: false
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: "Сообщения"
                // One Tab stop: the current message takes the focus; Up and Down move to
                // the older and newer one, Home and End to the oldest and newest loaded.
                activeFocusOnTab: true
                keyNavigationEnabled: false
                onActiveFocusChanged: if (activeFocus && (currentIndex < 0 || currentIndex >= count) && count > 0)
                                          moveTo(0)
                function moveTo(index) {
                    currentIndex = index
                    positionViewAtIndex(index, ListView.Contain)
                }
                Keys.onPressed: (event) => {
                    if (count === 0 || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
                        return
                    const at = Math.max(0, Math.min(currentIndex, count - 1))
                    if (event.key === Qt.Key_Up)
                        moveTo(Math.min(at + 1, count - 1)) // older: above
                    else if (event.key === Qt.Key_Down)
                        moveTo(Math.max(at - 1, 0))
                    else if (event.key === Qt.Key_Home)
                        moveTo(count - 1)
                    else if (event.key === Qt.Key_End)
                        moveTo(0)
                    else
                        return
                    event.accepted = true
                }
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                property var before: ({ offset: 0, contentHeight: 0, viewport: 0 })
                // Whether the end of the content is in view; kept through resizes (the
                // composer growing) so the newest message stays visible.
                property bool atBottom: true
                onContentYChanged: atBottom = contentHeight - (contentY - originY + height) < 64
                onHeightChanged: if (atBottom) positionViewAtBeginning()

                function adjustScroll() {
                    forceLayout()
                    const target = root.controller.scrollOffsetAfterChange(
                        before.offset, before.contentHeight, before.viewport, contentHeight)
                    if (target < 0)
                        return
                    const bottom = Math.max(0, contentHeight - height)
                    if (target >= bottom - 0.5)
                        positionViewAtBeginning()
                    else if (target <= 0)
                        positionViewAtEnd()
                    else
                        contentY = originY + target
                }

                Connections {
                    target: root.controller
                    function onListAboutToChange() {
                        list.before = { offset: list.contentY - list.originY,
                                        contentHeight: list.contentHeight, viewport: list.height }
                    }
                    // At once, before anything is drawn: a deferred adjustment shows the list
                    // out of place for a frame and sets off the view's glide back.
                    function onListChanged() { list.adjustScroll() }
                }

                // The footer sits above the oldest message.
                footer: Item {
                    id: footerBox
                    // The footer is mostly scrolled out of view: its spinner turns only
                    // while it can be seen.
                    readonly property bool inView: y + height > list.contentY && y < list.contentY + list.height
                    width: list.width
                    implicitHeight: older.visible ? older.implicitHeight + 2 * Theme.space4
                                  : intro.visible ? intro.implicitHeight + 2 * Theme.space6 : Theme.space4
                    height: implicitHeight
                    LButton {
                        id: older
                        anchors.centerIn: parent
                        visible: root.controller.hasOlder
                        kind: "secondary"
                        text: "Загрузить предыдущие"
                        busy: root.controller.userLoading && footerBox.inView
                        enabled: !root.controller.userLoading
                        onClicked: root.controller.loadOlder()
                    }
                    Column {
                        id: intro
                        visible: root.controller.showIntro
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: Theme.space4
                        anchors.bottomMargin: Theme.space6
                        spacing: Theme.space2
                        Rectangle {
                            width: 64; height: 64; radius: 32
                            color: Theme.bgRaised
                            Icon { anchors.centerIn: parent; name: "hash"; size: 36 }
                        }
                        Text {
                            width: parent.width
                            text: "Добро пожаловать в #" + root.controller.channel.name
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontXxl
                            font.weight: Theme.weightBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            width: parent.width
                            text: "Это начало канала." + (root.controller.channel.description !== ""
                                  ? " " + root.controller.channel.description : "")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMd
                        }
                    }
                }

                delegate: MessageDelegate {
                    width: ListView.view.width
                    controller: root.controller
                    onMenuRequested: (messageId, actions, item) => messageMenu.show(messageId, actions, item)
                    // A pooled entry keeps its last message: hide it, or assistive
                    // technology still lists a message that left the view.
                    ListView.onPooled: visible = false
                    ListView.onReused: visible = true
                }
            }

            // Empty state.
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.space6, 420)
                visible: root.controller.showEmpty
                spacing: Theme.space2
                readonly property bool searching: root.controller.activeSearch !== ""
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: parent.searching ? "search" : "hash"
                    size: 40
                    color: Theme.textMuted
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: parent.searching ? "Ничего не найдено" : "Добро пожаловать в #" + root.controller.channel.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXl
                    font.weight: Theme.weightSemibold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: parent.searching ? "Попробуйте другие слова." : "Сообщений пока нет. Напишите первым!"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontMd
                }
            }
        }

        Composer {
            Layout.fillWidth: true
            controller: root.controller
            windowHeight: root.windowHeight
        }
    }

    // The menu of one message (Menu key, Shift+F10): the same actions as its toolbar.
    Menu {
        id: messageMenu
        property string messageId
        property var actions: []
        property Item returnTo: null
        property bool ran: false
        function show(id, list, item) {
            messageId = id
            actions = list
            returnTo = item
            ran = false
            popup(item, Theme.space4 + 40, Math.min(item.height, 32))
        }
        // Opened from the keyboard: the first action has the focus.
        onOpened: {
            currentIndex = 0
            const first = itemAt(0)
            if (first)
                first.forceActiveFocus(Qt.TabFocusReason)
        }
        // Closed without a choice (Escape): the focus goes back to the message.
        onClosed: if (!ran && returnTo) returnTo.forceActiveFocus()
        Instantiator {
            model: messageMenu.actions
            delegate: MenuItem {
                required property string modelData
                text: modelData
                Accessible.name: modelData
                enabled: !root.controller.busy
                onTriggered: {
                    messageMenu.ran = true
                    root.controller.messageAction(messageMenu.messageId, modelData)
                }
            }
            onObjectAdded: (index, object) => messageMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => messageMenu.removeItem(object)
        }
    }
}
