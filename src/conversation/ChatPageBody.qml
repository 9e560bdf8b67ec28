import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The body shared by the two conversation screens, top to bottom: the thin
// progress bar while the conversation is entered (or the entry's error with
// Retry), the message area (a spinner, the empty view or the list with the
// history pill), the reply bar and the composer or the disabled bar. It also
// holds the actions menu and the edit dialog.
Item {
    id: body
    objectName: "chatPageBody"

    required property ConversationController chatState
    // The private screen: the encryption notice above the oldest message and
    // at the bottom of the empty view.
    property bool privateChat: false
    signal fileTapped(string key)

    readonly property alias messageList: messageList
    readonly property MessageActionsMenu actionsMenu: actionsMenuLoader.item as MessageActionsMenu
    readonly property AppDialog editDialog: editDialogLoader.item as AppDialog
    readonly property AppDialog learnMoreDialog: learnMoreDialogLoader.item as AppDialog

    // The popups show in no first frame: they are made in the idle time after the first
    // rows show (or made ahead with the page), and at once when first asked for.
    property bool popupsWanted: false
    function made(loader: Loader): QtObject {
        loader.active = true
        loader.asynchronous = false
        return loader.item
    }
    onRowsShownChanged: if (rowsShown) popupsWanted = true
    // The empty view is wanted once a conversation shows empty, checked a turn of the
    // event loop late: the page is made empty and its first rows come right after. A page
    // made ahead has no conversation yet.
    property bool emptyWanted: false
    function checkEmpty() {
        if (body.chatState.chatId !== "" && !body.chatState.pager.loading && body.chatState.model.count === 0)
            body.emptyWanted = true
    }
    Component.onCompleted: emptyCheck.start()
    Timer {
        id: emptyCheck
        interval: 0
        onTriggered: body.checkEmpty()
    }
    Connections {
        target: body.chatState.model
        enabled: !body.emptyWanted
        function onCountChanged() { emptyCheck.restart() }
    }
    Connections {
        target: body.chatState
        enabled: !body.emptyWanted
        function onChatIdChanged() { emptyCheck.restart() }
    }
    // Leaving the conversation ends the voice message playing.
    Component.onDestruction: VoicePlayerService.stop()

    // The thin bar while entering.
    ProgressBar {
        id: enterProgress
        objectName: "enterProgress"
        z: 2
        width: parent.width
        height: 2
        indeterminate: true
        visible: body.chatState.entering
    }

    // The entry's error with Retry, made only while there is one. The private screen's
    // is one line with a fixed text; the group's names the error on up to four lines.
    Loader {
        id: enterBanner
        z: 2
        width: parent.width
        active: body.chatState.enterBannerShown
        visible: active
        sourceComponent: enterBannerComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: enterBannerComponent
        Rectangle {
            objectName: "enterErrorBanner"
            readonly property int sidePadding: body.privateChat ? 16 : 12
            readonly property int endPadding: body.privateChat ? 8 : 4
            implicitHeight: Math.max(enterText.implicitHeight, retryButton.implicitHeight) + 2 * endPadding
            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12)
            AppIcon {
                id: enterIcon
                anchors.left: parent.left
                anchors.leftMargin: parent.sidePadding
                anchors.verticalCenter: parent.verticalCenter
                name: "error_outline"
                size: 16
                color: Theme.error
            }
            Label {
                id: enterText
                objectName: "enterErrorText"
                anchors.left: enterIcon.right
                anchors.leftMargin: 6
                anchors.right: retryButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: body.chatState.enterBannerText
                textFormat: Text.PlainText
                wrapMode: body.privateChat ? Text.NoWrap : Text.Wrap
                maximumLineCount: body.privateChat ? 1 : 4
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.error
            }
            Button {
                id: retryButton
                objectName: "enterRetry"
                anchors.right: parent.right
                anchors.rightMargin: parent.sidePadding - 8
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                topInset: 0
                bottomInset: 0
                leftPadding: 8
                rightPadding: 8
                topPadding: 0
                bottomPadding: 0
                implicitWidth: Math.max(40, implicitContentWidth + leftPadding + rightPadding)
                implicitHeight: 28
                text: L10n.tr.retry
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                Material.foreground: Theme.error
                onClicked: body.chatState.enter()
            }
        }
    }
    // qmllint enable unqualified

    // The message area.
    Item {
        id: area
        anchors.top: enterBanner.visible ? enterBanner.bottom : parent.top
        anchors.bottom: replyBar.top
        width: parent.width

        // Made only while a read takes a while (a spinner switched off fades
        // out in an animation that keeps the window drawing).
        Loader {
            anchors.centerIn: parent
            active: body.chatState.pager.loading
            asynchronous: true
            sourceComponent: BusyIndicator {
                objectName: "historyLoading"
                running: true
            }
        }

        // The empty conversation's view, made once a conversation shows empty (see
        // emptyWanted) and then kept, so that no open makes it and drops it again.
        Loader {
            anchors.fill: parent
            active: body.emptyWanted || item !== null
            sourceComponent: emptyViewComponent
        }

        ChatMessageList {
            id: messageList
            anchors.fill: parent
            visible: !body.chatState.pager.loading && body.chatState.model.count > 0
            chatState: body.chatState
            showEncryptionNotice: body.privateChat
            onMenuRequested: (key, kind, tapped, x, y) => {
                // A message without a menu (burn-after-reading) enters multi-select.
                if (body.chatState.actions.actionsFor(key).length === 0) {
                    body.chatState.selection.enter(key)
                    return
                }
                const p = messageList.mapToItem(body, x, y)
                const menu = body.made(actionsMenuLoader) as MessageActionsMenu
                menu.openFor(key, kind, tapped, p.x, p.y)
            }
            onLinkActivated: (url) => LinkText.openFrom(body, url)
            onFileTapped: (key) => body.fileTapped(key)
            onFileOpenRequested: (fileId, ext, name) => attachmentViews.confirmOpen(fileId, ext, name)
            onLearnMoreRequested: (body.made(learnMoreDialogLoader) as AppDialog).open()
        }

        // The voice message being played, over the top of the list; made at the
        // first play and kept (it hides itself while nothing plays).
        Loader {
            z: 3
            width: parent.width
            active: VoicePlayerService.currentId !== "" || item !== null
            sourceComponent: VoicePlaybackBar {}
        }

        // Made when the historical view first shows, then kept (it hides itself).
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            active: body.chatState.pager.inHistoricalView || item !== null
            sourceComponent: historyPillComponent
        }
    }
    // Made by their Loaders in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: emptyViewComponent
        Column {
            objectName: "emptyView"
            visible: !body.chatState.pager.loading && body.chatState.model.count === 0
            Item {
                width: parent.width
                height: (area.height - emptyContent.height - (noticeLoader.active ? noticeLoader.height : 0)) / 2
            }
            Column {
                id: emptyContent
                width: parent.width
                spacing: 0
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "chat_bubble_outline"
                    size: 64
                    color: Theme.secondaryText
                }
                Item { width: 1; height: 16 }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.tr.noMoreMessages
                    color: Theme.secondaryText
                }
                Item { width: 1; height: body.privateChat ? 8 : 0 }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: body.privateChat
                    text: L10n.tr.sendYourFirstMessageTo
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
            Item {
                width: parent.width
                height: (area.height - emptyContent.height - (noticeLoader.active ? noticeLoader.height : 0)) / 2
            }
            Loader {
                id: noticeLoader
                width: parent.width
                active: body.privateChat
                sourceComponent: EncryptionNotice {}
                onLoaded: (noticeLoader.item as EncryptionNotice).learnMoreRequested.connect(() => (body.made(learnMoreDialogLoader) as AppDialog).open())
            }
        }
    }
    Component {
        id: historyPillComponent
        ChatHistoryPill { chatState: body.chatState }
    }
    Component {
        id: replyBarComponent
        ReplyBar { chatState: body.chatState }
    }
    Component {
        id: disabledBarComponent
        DisabledInputBar { text: body.chatState.composerDisabledText }
    }
    // qmllint enable unqualified

    // Made with the first reply written, then kept (it hides itself without one).
    Loader {
        id: replyBar
        anchors.bottom: composerArea.top
        width: parent.width
        active: body.chatState.composer.hasReply || item !== null
        sourceComponent: replyBarComponent
    }

    Item {
        id: composerArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: body.chatState.composerDisabledText !== "" ? disabledBar.implicitHeight : composerBar.implicitHeight
        ComposerBar {
            id: composerBar
            width: parent.width
            height: implicitHeight
            visible: body.chatState.composerDisabledText === ""
            chatState: body.chatState
            popupsWanted: body.popupsWanted
            onEdgeKeyPressed: (oldest) => oldest ? messageList.scrollToOldest() : body.scrollToLatest()
        }
        // Made while the conversation cannot be written to.
        Loader {
            id: disabledBar
            width: parent.width
            active: body.chatState.composerDisabledText !== ""
            visible: active
            sourceComponent: disabledBarComponent
        }
    }

    // Escape drops the reply being written (the menu, when open, takes Escape first).
    Shortcut {
        sequence: "Escape"
        enabled: body.visible && (body.chatState.composer.hasReply || body.chatState.selection.active)
                 && !(body.actionsMenu?.visible ?? false) && !(body.editDialog?.visible ?? false)
        onActivated: body.chatState.selection.active ? body.chatState.selection.exit()
                                                     : body.chatState.cancelReply()
    }

    // The conversation's keys while no popup of it is open: PageUp and PageDown
    // scroll by a page, Control+Home and Control+End go to the oldest loaded and
    // to the latest message (Home and End too, outside a text field; the
    // composer's field takes them itself), Control+F opens the message search.
    readonly property bool keysFree: body.visible && !(body.actionsMenu?.visible ?? false) && !(body.editDialog?.visible ?? false)
    readonly property bool focusInText: {
        const f = body.Window.activeFocusItem
        return !!f && f.cursorPosition !== undefined
    }
    function scrollToLatest() {
        if (body.chatState.pager.inHistoricalView)
            body.chatState.pager.backToLatest()
        else
            body.chatState.pager.scrollToLatest(true)
    }
    Shortcut {
        sequence: "PgUp"
        enabled: body.keysFree
        onActivated: messageList.scrollPage(-1)
    }
    Shortcut {
        sequence: "PgDown"
        enabled: body.keysFree
        onActivated: messageList.scrollPage(1)
    }
    Shortcut {
        sequences: body.focusInText ? ["Ctrl+Home"] : ["Ctrl+Home", "Home"]
        enabled: body.keysFree
        onActivated: messageList.scrollToOldest()
    }
    Shortcut {
        sequences: body.focusInText ? ["Ctrl+End"] : ["Ctrl+End", "End"]
        enabled: body.keysFree
        onActivated: body.scrollToLatest()
    }
    Shortcut {
        sequence: "Ctrl+F"
        enabled: body.keysFree
        onActivated: Navigation.push(body, Pages.MessageSearchPage, {})
    }

    // Files dropped anywhere on the body are sent; the popups of attachments.
    FileDropTarget {
        anchors.fill: parent
        z: 3
        chatState: body.chatState
    }
    ChatAttachmentViews {
        id: attachmentViews
        chatState: body.chatState
        popupsWanted: body.popupsWanted
    }

    // A sheet also opens from outside the menu (a tap on a system line); its views are the menu's.
    Connections {
        target: body.chatState.sheets
        function onOpening() { body.made(actionsMenuLoader) }
    }
    Loader {
        id: actionsMenuLoader
        active: body.popupsWanted
        asynchronous: true
        sourceComponent: actionsMenuComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: actionsMenuComponent
        MessageActionsMenu {
            parent: body
            chatState: body.chatState
        }
    }
    // qmllint enable unqualified

    // Until the first frame that shows the rows the list makes items for the
    // view only; that frame out, the rest of the first page and the cache follow.
    // Set while the list is empty (made, or emptied for another conversation), so
    // that no rows are laid out for the cache and dropped again.
    property bool rowsShown: false
    Binding {
        target: messageList
        property: "cacheBuffer"
        value: 0
        when: !body.rowsShown
        restoreMode: Binding.RestoreBindingOrValue
    }
    Connections {
        target: body.Window.window
        enabled: !body.rowsShown && messageList.visible && messageList.count > 0
        // qmllint disable
        function onFrameSwapped() { body.rowsShown = true }
        // qmllint enable
    }
    Connections {
        target: body.Window.window
        enabled: body.chatState.pager.firstScreen && messageList.visible && messageList.count > 0
        // qmllint disable
        function onFrameSwapped() { Qt.callLater(body.chatState.pager.endFirstScreen) }
        // qmllint enable
    }

    // Every popup opened from the conversation closes when the conversation leaves the screen;
    // popupsClosing() tells the page's own.
    signal popupsClosing()
    function closePopups() {
        body.actionsMenu?.dismiss()
        attachmentViews.closePopups()
        composerBar.closePopups()
        body.editDialog?.close()
        body.learnMoreDialog?.close()
        body.popupsClosing()
    }
    // Hidden with its page: another tab, a page over it, the peer looked up again.
    onVisibleChanged: if (!visible) body.closePopups()
    Connections {
        target: body.chatState
        // Another conversation in this screen: nothing of the old one plays on.
        // The old rows go now, so that the new ones reuse their items.
        function onConversationSwitched() {
            body.rowsShown = false
            VoicePlayerService.stop()
            body.closePopups()
            messageList.forceLayout()
        }
    }
    Connections {
        target: body.chatState.actions
        function onEditRequested(key, text) {
            const dialog = body.made(editDialogLoader) as AppDialog
            dialog.key = key
            dialog.text = text
            dialog.open()
        }
    }
    // The list reports its first frame (see the pager's firstScreen).
    Binding {
        target: body.chatState.pager
        property: "viewReportsFirstFrame"
        value: true
    }

    Loader {
        id: editDialogLoader
        active: body.popupsWanted
        asynchronous: true
        sourceComponent: editDialogComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: editDialogComponent
        AppDialog {
            id: editDialog
            objectName: "editDialog"
            acceptButton: editConfirm
            property string key
            property alias text: editField.text
            parent: body
            width: Math.max(0, Math.min(body.width - 48, 420))
            title: L10n.tr.editMessage
            onAboutToShow: editField.forceActiveFocus()
            contentItem: ScrollView {
                implicitHeight: Math.min(editField.implicitHeight, 5 * 22 + 24)
                DialogTextArea {
                    id: editField
                    objectName: "editField"
                    acceptButton: editConfirm
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    placeholderText: L10n.tr.enterNewContent
                }
            }
            footer: DialogButtons {
                Button {
                    objectName: "editCancel"
                    text: L10n.tr.cancel
                    flat: true
                    onClicked: editDialog.close()
                }
                Button {
                    id: editConfirm
                    objectName: "editConfirm"
                    text: L10n.tr.confirm
                    flat: true
                    onClicked: {
                        editDialog.close()
                        body.chatState.actions.edit(editDialog.key, editField.text)
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    Loader {
        id: learnMoreDialogLoader
        active: body.popupsWanted
        asynchronous: true
        sourceComponent: learnMoreDialogComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: learnMoreDialogComponent
        AppDialog {
            id: learnMoreDialog
            objectName: "learnMoreDialog"
            parent: body
            width: Math.max(0, Math.min(body.width - 48, 400))
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            // Texts only while shown: laid out at the page's first, empty size
            // the wrapped text loops on the dialog's height.
            title: visible ? L10n.tr.endToEndEncrypted : ""
            contentItem: Label {
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.dialogContent
                font: Theme.dialogContentFont
                text: learnMoreDialog.visible ? L10n.tr.yourPrivateMessagesAreProtected : ""
            }
            footer: DialogButtons {
                Button {
                    objectName: "learnMoreClose"
                    text: L10n.tr.gotIt
                    flat: true
                    onClicked: learnMoreDialog.close()
                }
            }
        }
    }
    // qmllint enable unqualified
}
