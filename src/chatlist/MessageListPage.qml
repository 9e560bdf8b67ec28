pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "messageListPage"

    MessageListPageState {
        id: pageState
        objectName: "messageListState"
        page: root
        onScrollToTopRequested: {
            if (list.visible && list.contentHeight > 0)
                scrollAnimation.restart()
        }
        onRemoveConfirmationRequested: root.popup("removeDialog").open()
    }

    background: Rectangle { color: Theme.pageBackground }

    // The sheets, the menu and the dialog of the rows: none shows in the first frames, so each
    // is made when it is first asked for, then kept.
    property var popups: ({})
    function popup(name) {
        if (!popups[name]) {
            const made = ({ newChatSheet: newChatSheetComponent, actionSheet: actionSheetComponent,
                            contextMenu: contextMenuComponent, removeDialog: removeDialogComponent })[name]
                .createObject(root)
            popups[name] = made
        }
        return popups[name]
    }

    header: PageHeader {
        flickable: list
        page: root
        title: L10n.tr.messages
        titleFillsWidth: false
        AppIcon {
            name: "lock"
            size: 14
            color: Theme.secondary
        }
        Item { Layout.fillWidth: true }
        Loader {
            source: Navigation.pageUrl(Pages.ConnectionStatus)
            visible: status === Loader.Ready
        }
        IconButton {
            objectName: "searchButton"
            icon.source: Icons.url("search")
            onClicked: pageState.openSearch()
            HoverToolTip {
                tipName: "searchButtonToolTip"
                text: L10n.tr.searchMessages
            }
        }
    }

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    // A running call without its screen: the way back to it.
    ActiveCallBar {
        id: activeCallBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    ListView {
        id: list
        objectName: "conversationList"
        anchors.fill: parent
        anchors.topMargin: activeCallBar.height
        visible: !pageState.loading && !pageState.showEmptyView
        clip: true
        model: pageState.model
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            to: list.originY
            duration: 300 * Theme.motionScale
            easing.type: Easing.OutCubic
        }

        // Owned by the list: a component only the script holds is the collector's to free
        // while the list still uses it.
        header: Qt.createComponent(Navigation.pageUrl(Pages.TopNewsHeader), Component.PreferSynchronous, list)
        Binding {
            target: list.headerItem
            property: "news"
            value: pageState.topNews
            when: list.headerItem !== null
        }
        Connections {
            target: list.headerItem
            ignoreUnknownSignals: true
            function onLinkOpened(url) { pageState.openTopNewsLink(url) }
            function onDismissed(key) { pageState.dismissTopNews(key) }
        }

        delegate: ItemDelegate {
            id: row
            objectName: "conversationRow"
            required property int index
            required property string chatId
            required property bool isGroup
            required property string name
            required property string avatarUrl
            required property string lastMessage
            required property string timeLabel
            required property int badgeKind
            required property string badgeText
            required property bool pinned
            required property bool muted

            // The conversation a screen shows now (the panel's, in the three-column layout).
            readonly property bool isOpen: OpenConversations.count > 0 && OpenConversations.isOpen(chatId)

            width: ListView.view.width
            height: 72
            highlighted: isOpen
            background: Rectangle {
                objectName: "conversationRowBackground"
                color: row.isOpen ? Theme.listRowSelectedBackground
                     : row.pinned ? Theme.surfaceContainerHighest : Theme.surface
                Rectangle {
                    visible: row.index > 0
                    x: 72; width: parent.width - 72; height: 0.5
                    color: Theme.outlineVariant
                }
            }
            onClicked: pageState.openConversation(chatId)
            onPressAndHold: root.popup("actionSheet").openFor(chatId, pinned, muted)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: (mouse) => root.popup("contextMenu").openFor(row.chatId, row.pinned, row.muted,
                                                                        mapToItem(root, mouse.x, mouse.y))
            }

            // The avatar, then two lines of text beside it, the pair centred in the row; each
            // part at whole pixels and centred in its line, as row layouts placed them. A hidden
            // icon takes no room; the time and the badge keep their width and the texts elide in
            // what is left. Plain texts in the window's font (the application's, with the emoji
            // and CJK fallbacks) at the row's sizes: the style adds nothing that a row shows.
            contentItem: Item {
                // The avatar's 40 pixels and 12 between.
                readonly property real textsLeft: 52
                readonly property real firstLine: Math.max(Math.ceil(nameText.implicitHeight),
                                                           pinIcon.visible ? pinIcon.height : 0,
                                                           muteBell.visible ? muteBell.height : 0,
                                                           timeText.visible ? Math.ceil(timeText.implicitHeight) : 0)
                readonly property real secondLine: Math.max(Math.ceil(previewText.implicitHeight),
                                                            badge.visible ? badge.height : 0)
                readonly property real textsTop: Math.round((height - firstLine - 4 - secondLine) / 2)
                readonly property real secondTop: textsTop + firstLine + 4

                GeneralAvatar {
                    y: Math.round((parent.height - height) / 2)
                    avatarUrl: row.avatarUrl
                    identifier: row.chatId
                    name: row.name
                    isGroup: row.isGroup
                    viewAvatar: false
                }
                AppIcon {
                    id: pinIcon
                    x: parent.textsLeft
                    y: parent.textsTop + Math.round((parent.firstLine - height) / 2)
                    visible: row.pinned
                    name: "push_pin"
                    size: 12
                    color: Theme.onSurfaceVariant
                }
                Text {
                    id: nameText
                    objectName: "conversationName"
                    x: parent.textsLeft + (pinIcon.visible ? pinIcon.width + 4 : 0)
                    y: parent.textsTop + Math.round((parent.firstLine - Math.ceil(implicitHeight)) / 2)
                    width: (muteBell.visible ? muteBell.x : timeText.visible ? timeText.x : parent.width + 4) - 4 - x
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.onSurface
                }
                AppIcon {
                    id: muteBell
                    objectName: "mutedIcon"
                    x: (timeText.visible ? timeText.x - 4 : parent.width) - width
                    y: parent.textsTop + Math.round((parent.firstLine - height) / 2)
                    visible: row.muted
                    name: "notifications_off"
                    size: 13
                    color: Theme.onSurfaceVariant
                }
                Text {
                    id: timeText
                    objectName: "timeLabel"
                    x: parent.width - width
                    y: parent.textsTop + Math.round((parent.firstLine - Math.ceil(implicitHeight)) / 2)
                    width: Math.ceil(implicitWidth)
                    visible: row.timeLabel !== ""
                    text: row.timeLabel
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                Text {
                    id: previewText
                    objectName: "lastMessage"
                    x: parent.textsLeft
                    y: parent.secondTop + Math.round((parent.secondLine - Math.ceil(implicitHeight)) / 2)
                    width: (badge.visible ? badge.x - 8 : parent.width) - x
                    text: row.lastMessage
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14
                    color: Theme.onSurfaceVariant
                }
                Rectangle {
                    id: badge
                    objectName: "unreadBadge"
                    readonly property color badgeColor: row.muted
                        ? Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g,
                                  Theme.onSurfaceVariant.b, 0.4)
                        : Theme.error
                    x: parent.width - width
                    y: parent.secondTop + Math.round((parent.secondLine - height) / 2)
                    width: Math.ceil(implicitWidth)
                    visible: row.badgeKind !== 0
                    // The count's own width; childrenRect would follow the centred text and loop.
                    implicitWidth: row.badgeKind === 1 ? 8 : Math.max(20, countText.implicitWidth + 12)
                    implicitHeight: row.badgeKind === 1 ? 8 : 20
                    radius: row.badgeKind === 1 ? 4 : 10
                    color: badgeColor
                    Text {
                        id: countText
                        objectName: "badgeText"
                        anchors.centerIn: parent
                        visible: row.badgeKind === 2
                        text: row.badgeText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: row.muted ? Theme.surface : "white"
                    }
                }
            }
        }
    }

    // Made when the list first shows empty, then kept.
    property bool emptyViewMade: false
    readonly property bool emptyViewShown: pageState.showEmptyView
    onEmptyViewShownChanged: if (emptyViewShown) emptyViewMade = true
    Component.onCompleted: if (emptyViewShown) emptyViewMade = true
    Repeater {
        model: root.emptyViewMade ? 1 : 0
        ColumnLayout {
            objectName: "emptyView"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            visible: pageState.showEmptyView
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 80; height: 80; radius: 40
                color: Theme.surfaceContainerHighest
                AppIcon {
                    anchors.centerIn: parent
                    name: "chat"
                    size: 40
                    color: Theme.onSurfaceVariant
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.tr.noMessages
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.endToEndEncryptedSend
                color: Theme.onSurfaceVariant
            }
            RaisedButton {
                objectName: "newChatButton"
                Layout.alignment: Qt.AlignHCenter
                icon.source: Icons.url("edit_square")
                text: L10n.tr.newChat
                onClicked: root.popup("newChatSheet").open()
            }
        }
    }

    component SheetEntry: ItemDelegate {
        id: sheetEntry
        property string iconName
        property string label
        property color tint: Theme.onSurface
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 16
            AppIcon { name: sheetEntry.iconName; size: 24; color: sheetEntry.tint }
            Label { text: sheetEntry.label; color: sheetEntry.tint; Layout.fillWidth: true }
        }
    }

    component Handle: Rectangle {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        width: 36; height: 4; radius: 2
        color: Theme.outlineVariant
    }

    Component {
        id: newChatSheetComponent
        BottomSheet {
            id: newChatSheet
            objectName: "newChatSheet"
            height: newChatColumn.implicitHeight + 16
            ColumnLayout {
                id: newChatColumn
                width: parent.width
                Handle {}
                SheetEntry {
                    objectName: "startPrivateChatEntry"
                    iconName: "person_add"
                    label: L10n.tr.startPrivateChat
                    onClicked: { newChatSheet.close(); pageState.openContacts() }
                }
                SheetEntry {
                    objectName: "createGroupEntry"
                    iconName: "group_add"
                    label: L10n.tr.createGroup
                    onClicked: { newChatSheet.close(); pageState.openCreateChat() }
                }
            }
        }
    }

    Component {
        id: actionSheetComponent
        BottomSheet {
            id: actionSheet
            objectName: "actionSheet"
            property string chatId
            property bool pinned
            property bool muted
            function openFor(id, isPinned, isMuted) {
                chatId = id; pinned = isPinned; muted = isMuted; open()
            }
            height: actionColumn.implicitHeight + 16
            ColumnLayout {
                id: actionColumn
                width: parent.width
                Handle {}
                SheetEntry {
                    objectName: "sheetPinEntry"
                    iconName: actionSheet.pinned ? "push_pin" : "push_pin_filled"
                    label: actionSheet.pinned ? L10n.tr.unpin : L10n.tr.pinChat
                    onClicked: { actionSheet.close(); pageState.togglePin(actionSheet.chatId, !actionSheet.pinned) }
                }
                SheetEntry {
                    objectName: "sheetMuteEntry"
                    iconName: actionSheet.muted ? "notifications" : "notifications_off"
                    label: actionSheet.muted ? L10n.tr.unmute : L10n.tr.mute
                    onClicked: { actionSheet.close(); pageState.toggleMute(actionSheet.chatId) }
                }
                SheetEntry {
                    objectName: "sheetRemoveEntry"
                    iconName: "delete"
                    label: L10n.tr.removeConversation
                    tint: Theme.error
                    onClicked: { actionSheet.close(); pageState.removeConversation(actionSheet.chatId) }
                }
            }
        }
    }

    Component {
        id: contextMenuComponent
        AppMenu {
            id: contextMenu
            objectName: "contextMenu"
            // Room for the icon and the longest entry.
            width: Math.max(implicitWidth, 280)
            property string chatId
            property bool pinned
            property bool muted
            function openFor(id, isPinned, isMuted, pos) {
                chatId = id; pinned = isPinned; muted = isMuted
                popup(root, pos.x, pos.y)
            }
            MenuItem {
                objectName: "menuPin"
                icon.source: Icons.url(contextMenu.pinned ? "push_pin" : "push_pin_filled")
                icon.width: 20
                icon.height: 20
                text: contextMenu.pinned ? L10n.tr.unpin : L10n.tr.pinChat
                onTriggered: pageState.togglePin(contextMenu.chatId, !contextMenu.pinned)
            }
            MenuItem {
                objectName: "menuMute"
                icon.source: Icons.url(contextMenu.muted ? "notifications" : "notifications_off")
                icon.width: 20
                icon.height: 20
                text: contextMenu.muted ? L10n.tr.unmute : L10n.tr.mute
                onTriggered: pageState.toggleMute(contextMenu.chatId)
            }
            MenuItem {
                objectName: "menuRemove"
                icon.source: Icons.url("delete")
                icon.width: 20
                icon.height: 20
                icon.color: Theme.error
                text: L10n.tr.removeConversation
                Material.foreground: Theme.error
                onTriggered: pageState.removeConversation(contextMenu.chatId)
            }
        }
    }

    Component {
        id: removeDialogComponent
        AppDialog {
            id: removeDialog
            maxWidth: 400
            objectName: "removeDialog"
            title: L10n.tr.removeConversation
            property bool answered: false
            onAboutToShow: answered = false
            Label {
                text: pageState.removeConfirmationText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                width: removeDialog.availableWidth
                font: Theme.dialogContentFont
                color: Theme.dialogContent
            }
            footer: DialogButtons {
                Button {
                    objectName: "removeCancel"
                    text: L10n.tr.cancel
                    flat: true
                    onClicked: { removeDialog.answered = true; removeDialog.close(); pageState.answerRemoveConfirmation(false) }
                }
                Button {
                    objectName: "removeConfirm"
                    text: L10n.tr.remove
                    flat: true
                    palette.buttonText: Theme.error
                    onClicked: { removeDialog.answered = true; removeDialog.close(); pageState.answerRemoveConfirmation(true) }
                }
            }
            onClosed: if (!answered) pageState.answerRemoveConfirmation(false)
        }
    }
}
