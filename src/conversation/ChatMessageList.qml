import QtQuick
import QtQuick.Controls
import Quillmere

// The messages of a conversation, newest at the bottom (row 0 of the model).
// Above the oldest message: the end item (a spinner while an older page loads,
// else the state's end text) and, on the private screen, the encryption
// notice. The list tells the state which rows it shows, and moves to a row at
// a fraction of its height when the state asks; rows added above or below the
// reader leave what the reader sees where it was.
ListView {
    id: list
    objectName: "messageList"

    required property ConversationController chatState
    property bool showEncryptionNotice: false

    // The actions menu for a message, at a point of the list (see BubbleBase).
    signal menuRequested(string key, int kind, bool tapped, real x, real y)
    signal linkActivated(string url)
    signal fileTapped(string key)
    signal fileOpenRequested(string fileId, string ext, string name)
    signal learnMoreRequested()

    verticalLayoutDirection: ListView.BottomToTop
    model: chatState.model
    clip: true
    reuseItems: true
    cacheBuffer: 800
    topMargin: 12
    bottomMargin: 12
    boundsBehavior: Flickable.StopAtBounds
    pixelAligned: true
    ScrollBar.vertical: ScrollBar { objectName: "messageScrollBar" }

    // Where contentY must be for row index to sit with its bottom edge at
    // alignment (a fraction of the padded height, from the bottom); NaN while
    // the row has no item.
    function contentYFor(index, alignment) {
        const item = itemAtIndex(index)
        if (!item)
            return NaN
        const inner = height - topMargin - bottomMargin
        const bottomOnScreen = height - bottomMargin - alignment * inner
        const y = item.y + item.height - bottomOnScreen
        const lowest = originY - topMargin
        const highest = originY + contentHeight + bottomMargin - height
        // Rows shorter than the view rest at its bottom.
        if (highest <= lowest)
            return highest
        return Math.min(Math.max(y, lowest), highest)
    }

    // Puts row index at alignment, at once or in an animation of durationMs (scaled by the
    // theme's motion).
    function moveTo(index, alignment, animated, durationMs) {
        if (index < 0 || index >= count)
            return
        const ms = durationMs * Theme.motionScale
        scrollAnimation.stop()
        const from = contentY
        positionViewAtIndex(index, ListView.Center)
        const target = contentYFor(index, alignment)
        if (isNaN(target))
            return
        if (!animated || ms <= 0) {
            contentY = target
            settle.index = index
            settle.alignment = alignment
            settle.restart()
            return
        }
        contentY = from
        scrollAnimation.index = index
        scrollAnimation.alignment = alignment
        scrollAnimation.from = from
        scrollAnimation.to = target
        scrollAnimation.duration = ms
        scrollAnimation.easing.type = index === 0 && alignment === 0 ? Easing.OutCubic : Easing.InOutCubic
        scrollAnimation.start()
    }

    // The keys' scrolling: by most of a page towards the older (-1) or the
    // newer (1) messages, and to the oldest loaded message.
    // What the reader does wins over a placing still to land: the animation, the settling
    // after a move, the move to the top.
    function stopPlacing() {
        scrollAnimation.stop()
        settle.stop()
        toTop.stop()
    }
    function scrollPage(direction) {
        stopPlacing()
        chatState.pager.readerMoved()
        const lowest = originY - topMargin
        const highest = originY + contentHeight + bottomMargin - height
        if (highest <= lowest)
            return
        contentY = Math.min(Math.max(contentY + direction * 0.9 * height, lowest), highest)
    }
    function scrollToOldest() {
        stopPlacing()
        chatState.pager.readerMoved()
        if (count === 0)
            return
        positionViewAtIndex(count - 1, ListView.Center)
        contentY = originY - topMargin
        // Once the rows up there have their real heights.
        toTop.restart()
    }
    Timer {
        id: toTop
        interval: 0
        onTriggered: list.contentY = list.originY - list.topMargin
    }

    NumberAnimation {
        id: scrollAnimation
        property int index: -1
        property real alignment: 0
        target: list
        property: "contentY"
        // Rows met on the way may be taller than their estimate: land exactly.
        onFinished: {
            settle.index = index
            settle.alignment = alignment
            settle.restart()
        }
    }
    // Corrects the position once the rows around the target have their real heights.
    Timer {
        id: settle
        property int index: -1
        property real alignment: 0
        interval: 0
        onTriggered: {
            const y = list.contentYFor(index, alignment)
            if (!isNaN(y) && Math.abs(y - list.contentY) > 0.5)
                list.contentY = y
        }
    }

    Connections {
        target: list.chatState.pager
        function onPositionRequested(index, alignment, animated, durationMs) {
            list.moveTo(index, alignment, animated, durationMs)
        }
    }

    // --- what is visible ---
    // The row at a height of the view, searching a little around gaps; -1 for none.
    function rowNear(viewY, step) {
        for (let i = 0; i < 12; ++i) {
            const y = viewY + i * step
            if (y < 0 || y > height)
                break
            const row = indexAt(width / 2, contentY + y)
            if (row >= 0)
                return row
        }
        return -1
    }
    function reportVisible() {
        if (count === 0 || height <= 0)
            return
        let newest = rowNear(height - 1, -6)
        let oldest = rowNear(1, 6)
        // The end item and the notice count as rows beyond the messages.
        if (footerItem && footerItem.height > 0 && footerItem.y + footerItem.height > contentY
                && footerItem.y < contentY + height)
            oldest = count
        if (newest < 0)
            newest = oldest
        if (oldest < 0)
            oldest = newest
        if (newest < 0)
            return
        chatState.pager.visibleRangeChanged(Math.min(newest, oldest), Math.max(newest, oldest))
    }
    // Once per turn of the event loop, however many changes came.
    Timer {
        id: reportTimer
        interval: 0
        onTriggered: list.reportVisible()
    }
    // A view made shorter or taller (the composer grew or shrank: a link preview above the
    // field, more lines) keeps its bottom edge on the same content, so that the latest message
    // stays in view. The list by itself keeps its bottom only while it is not at its end.
    // shownBottom is where the bottom edge was, taken while the height stays as it was.
    property real shownHeight: 0
    property real shownBottom: 0
    onContentYChanged: {
        if (height === shownHeight)
            shownBottom = contentY + height
        reportTimer.restart()
    }
    onHeightChanged: {
        const before = shownHeight
        shownHeight = height
        if (before > 0 && count > 0 && !moving)
            keepBottom()
        else
            shownBottom = contentY + height
        reportTimer.restart()
    }
    function keepBottom() {
        const lowest = originY - topMargin
        const highest = originY + contentHeight + bottomMargin - height
        contentY = highest <= lowest ? highest : Math.min(Math.max(shownBottom - height, lowest), highest)
        shownBottom = contentY + height
    }
    onMovementStarted: {
        stopPlacing()
        chatState.pager.readerMoved()
    }
    onCountChanged: reportTimer.restart()

    delegate: MessageBubble {
        id: row
        readonly property ChatMessageList view: row.ListView.view as ChatMessageList
        width: row.view.width
        isGroupChat: row.view.chatState.isGroup
        // Only texts with a web address go through the link helper.
        linkedText: row.kind === MessageKind.Text && /https?:\/\//i.test(row.text) ? LinkText.toStyledText(row.text) : ""
        onMenuRequested: (key, kind, tapped, x, y) => {
            const p = row.mapToItem(row.view, x, y)
            row.view.menuRequested(key, kind, tapped, p.x, p.y)
        }
        onReplyQuoteTapped: (key) => row.view.chatState.pager.jumpToMessage(key)
        onImageTapped: (key) => row.view.chatState.pager.openImageFromList(row, key)
        onReactionTapped: (key, emoji) => row.view.chatState.actions.react(key, emoji)
        onSheetRequested: (sheet, key) => row.view.chatState.sheets.open(sheet, key)
        onFileTapped: (key) => row.view.fileTapped(key)
        onFileOpenRequested: (fileId, ext, name) => row.view.fileOpenRequested(fileId, ext, name)
        onLinkActivated: (url) => row.view.linkActivated(url)
        onBurnTapped: (key) => row.view.chatState.actions.startBurn(key)
        onBurnRevealTapped: (key) => row.view.chatState.actions.revealBurnMedia(key)
        selecting: row.view.chatState.selection.active
        onSelectToggled: (key) => row.view.chatState.selection.toggle(key)
        leadingInset: row.selecting && !row.isSystem ? 40 : 0
    }

    // Above the oldest message (a BottomToTop list puts its footer at the top).
    footer: Column {
        id: listEnd
        readonly property ChatMessageList view: listEnd.ListView.view as ChatMessageList
        width: listEnd.view.width
        // The encryption notice is the topmost item.
        Loader {
            id: notice
            width: parent.width
            active: listEnd.view.showEncryptionNotice
            visible: active
            sourceComponent: EncryptionNotice {}
            onLoaded: (notice.item as EncryptionNotice).learnMoreRequested.connect(listEnd.view.learnMoreRequested)
        }
        Item {
            objectName: "endItem"
            width: parent.width
            height: listEnd.view.chatState.pager.loadingMore ? 20 + 24
                    : listEnd.view.chatState.pager.endText !== "" ? endLabel.implicitHeight + 24 : 0
            // Made only while a page is on its way, and only if it takes a
            // while: a page read from the store comes before the spinner
            // would, and a spinner switched off fades out in an animation
            // that keeps the window drawing frames for a quarter second.
            Loader {
                anchors.centerIn: parent
                active: listEnd.view.chatState.pager.loadingMore
                asynchronous: true
                sourceComponent: BusyIndicator {
                    objectName: "olderSpinner"
                    width: 20; height: 20
                    padding: 0
                    running: true
                }
            }
            Label {
                id: endLabel
                objectName: "endLabel"
                anchors.centerIn: parent
                visible: !listEnd.view.chatState.pager.loadingMore && text !== ""
                text: listEnd.view.chatState.pager.endText
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }
}
