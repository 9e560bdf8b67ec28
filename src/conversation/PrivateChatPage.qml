import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The one-to-one conversation: the peer in the app bar, the messages, the
// reply bar and the composer (or the bar that says the peer is blocked).
Page {
    id: root
    objectName: "privateChatPage"

    property string chatId: ""
    property string targetSenderId: ""
    property string targetClientMessageId: ""
    // The peer's avatar as the opener knows it, shown until the peer loads.
    property string avatarUrl: ""

    PrivateChatPageState {
        id: pageState
        objectName: "privateChatState"
        page: root
        chatId: root.chatId
        title: root.title
        targetSenderId: root.targetSenderId
        targetClientMessageId: root.targetClientMessageId
        openedAvatarUrl: root.avatarUrl
    }
    Component.onCompleted: pageState.start()

    // Navigation opens another conversation of this kind in this page instead
    // of making a new one; false (nothing changes) without a chatId.
    function reopen(properties) {
        return pageState.reopen(properties || {})
    }

    background: Rectangle { color: Theme.pageBackground }

    // The app bar, or the selection bar during multi-select.
    header: Item {
        implicitHeight: appBar.implicitHeight
        PageHeader {
            id: appBar
            flickable: body.messageList
            anchors.fill: parent
            visible: !pageState.selection.active
            page: root
            titleFillsWidth: false

            GeneralAvatar {
                objectName: "peerAvatar"
                Layout.leftMargin: root.StackView.index > 0 ? 0 : 12
                radius: 18
                fontSize: 15
                avatarUrl: pageState.peerAvatarUrl
                identifier: root.chatId
                name: pageState.peerDisplayName
                viewAvatar: false
            }
            Label {
                objectName: "chatTitle"
                Layout.fillWidth: true
                text: pageState.peerDisplayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.appBarTitle
                color: Theme.appBarForeground
            }
            AppIcon {
                objectName: "mutedIcon"
                visible: pageState.settings.muted
                name: "notifications_off"
                size: 16
                color: Theme.secondaryText
            }
            IconButton {
                objectName: "moreOptionsButton"
                icon.source: Icons.url("more_vert")
                icon.color: Theme.appBarIcon
                onClicked: (body.made(optionsSheetLoader) as PrivateOptionsSheet).open()
                HoverToolTip {
                    tipName: "moreOptionsButtonToolTip"
                    text: L10n.tr.moreOptions
                }
            }
        }
        // Made only during multi-select, by its Loader in this file's context.
        // qmllint disable unqualified
        Loader {
            anchors.fill: parent
            active: pageState.selection.active
            sourceComponent: SelectionBar {
                selection: pageState.selection
            }
        }
        // qmllint enable unqualified
    }

    // Made only while the peer is looked up (a spinner switched off fades out
    // in an animation that keeps the window drawing).
    Loader {
        anchors.centerIn: parent
        active: !pageState.bodyShown
        asynchronous: true
        sourceComponent: BusyIndicator {
            objectName: "peerLoading"
            running: true
        }
    }

    Connections {
        target: body
        function onPopupsClosing() { (optionsSheetLoader.item as PrivateOptionsSheet)?.close() }
    }
    // Made with the conversation's other popups (see ChatPageBody).
    Loader {
        id: optionsSheetLoader
        active: body.popupsWanted
        asynchronous: true
        sourceComponent: optionsSheetComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: optionsSheetComponent
        PrivateOptionsSheet {
            parent: root
            chatState: pageState
            page: root
            title: root.title
        }
    }
    // qmllint enable unqualified

    ChatPageBody {
        id: body
        anchors.fill: parent
        visible: pageState.bodyShown
        chatState: pageState
        privateChat: true
    }
}
