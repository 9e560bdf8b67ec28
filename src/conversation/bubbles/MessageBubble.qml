import QtQuick
import QtQuick.Controls
import Quillmere

// One row of the conversation list: the user's own messages on the right in
// the primary colour, the others' on the left; in a group the sender's avatar
// and name. The box holds the reply quote, the content of its kind and the
// reactions; below it the time and the edited tag, and beside it the send
// status of one's own messages. A system message is a centred line.
// The row only reports what the user does; the list passes it on to the state.
Item {
    id: bubble
    objectName: "messageBubble"

    required property int index
    required property string messageKey
    required property string senderId
    required property string clientMessageId
    required property string kind
    required property string text
    required property var content
    required property bool isMine
    required property string senderName
    required property string avatarUrl
    required property bool showSender
    required property string timeText
    required property bool isSending
    required property bool isFailed
    required property bool isEdited
    required property bool isRecalled
    required property bool isBurned
    required property bool delivered
    required property var reactions
    required property bool hasReply
    required property string replySenderName
    required property string replyText
    required property string replyKey
    required property bool highlighted
    required property string assetStatus
    required property string fileName
    required property string fileSizeText
    // The Message value.
    required property var message
    // Burn after reading: {cover, started, countdown, coverText, mediaText, ttl}.
    required property var burn

    // Set by the list.
    property bool isGroupChat: false
    // The styled text with anchors for a text message, or "" (plain text).
    property string linkedText: ""
    // Room at the row's start (the multi-select checkbox).
    property real leadingInset: 0

    // The actions menu for this message, at a point of the bubble.
    signal menuRequested(string key, string kind, real x, real y)
    signal replyQuoteTapped(string key)
    signal reactionTapped(string key, string emoji)
    signal fileTapped(string key)
    signal sheetRequested(string sheet, string key)
    signal linkActivated(string url)
    signal fileOpenRequested(string fileId, string ext, string name)
    // A tap that starts the burn (a burn message's line or its whole-row cover),
    // and a tap on the cover over a burn picture or video.
    signal burnTapped(string key)
    signal burnRevealTapped(string key)

    // A tap on the file card: fetch it again while it is not here, else ask to
    // open it (the asset service refuses unsafe kinds and says why).
    function openOrDownload() {
        fileTapped(messageKey)
        if (assetStatus === "none" || assetStatus === "failed") {
            AssetService.retryDownload(senderId, clientMessageId)
        } else if (message && message.assetFileId !== "") {
            const ext = content && content.file && content.file.file_ext !== undefined ? String(content.file.file_ext) : ""
            // Opened only after the user says so (the conversation asks).
            fileOpenRequested(message.assetFileId, ext, fileName)
        }
    }

    function openSender() {
        const name = senderName !== "" ? senderName : senderId
        Navigation.push(bubble, "UserDetailPage", { userId: senderId, name: name })
    }

    function requestMenu(x, y, tapped) {
        const p = pointer.mapToItem(bubble, x, y)
        menuRequested(messageKey, tapped ? "textTap" : kind, p.x, p.y)
    }

    readonly property bool isSystem: kind === "system"
    readonly property int burnTtl: burn && burn.ttl ? burn.ttl : 0
    readonly property bool rowCovered: !!burn && burn.cover === "row"
    readonly property bool mediaCovered: !!burn && burn.cover === "media"
    readonly property bool placeholder: kind === "recalled" || isRecalled || isBurned
    readonly property bool frameless: !placeholder && (kind === "image" || kind === "video" || kind === "poll")
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    // The widest the box may be, by kind, against the window's width.
    readonly property real capWidth: {
        const w = windowWidth
        if (placeholder)
            return Math.min(0.7 * w, 500)
        switch (kind) {
        case "file": return Math.min(0.6 * w, 450)
        case "poll": return Math.min(0.5 * w, 360)
        case "contactCard": return Math.min(0.4 * w, 240)
        case "image": case "video": case "voice": return Math.min(0.45 * w, 256)
        default: return Math.min(0.7 * w, 500)
        }
    }
    readonly property real avatarSpace: isGroupChat ? 36 + 8 : 0
    // Room left for the box beside the avatar and the status icon.
    readonly property real boxMaxWidth: Math.max(80, Math.min(capWidth, width - 24 - avatarSpace - 28))
    readonly property color boxColor: frameless ? "transparent"
                                    : (isMine && !placeholder) ? Theme.primary
                                    : Theme.surfaceContainerHighest
    readonly property color inkColor: (isMine && !placeholder) ? Theme.onPrimary : Theme.onSurface
    readonly property real padding: 12

    implicitHeight: isSystem ? systemLine.implicitHeight + 16
                  : rowCovered ? burnRow.implicitHeight + 10
                  : column.implicitHeight + 10

    // The jump tint.
    Rectangle {
        objectName: "highlightTint"
        anchors.fill: parent
        visible: bubble.highlighted && !bubble.isSystem && !bubble.rowCovered
        color: Qt.rgba(1.0, 0.925, 0.702, 0.6)
    }

    // Another user's unread burn message that is no picture or video: the cover is the row.
    Loader {
        id: burnRow
        objectName: "burnRowLoader"
        active: bubble.rowCovered && !bubble.isSystem
        visible: active
        width: bubble.width
        sourceComponent: BubbleBurnCover {
            width: bubble.width
            y: 5
            isGroupChat: bubble.isGroupChat
            kind: bubble.kind
            text: bubble.burn.coverText
            avatarUrl: bubble.avatarUrl
            senderId: bubble.senderId
            senderName: bubble.senderName
            leadingInset: bubble.leadingInset
            maxWidth: bubble.boxMaxWidth
            onTapped: bubble.burnTapped(bubble.messageKey)
        }
    }

    BubbleSystemLine {
        id: systemLine
        visible: bubble.isSystem
        anchors.centerIn: parent
        width: Math.min(bubble.width - 48, 520)
        text: bubble.isSystem ? bubble.text : ""
        TapHandler { onTapped: bubble.sheetRequested("detail", bubble.messageKey) }
    }

    Loader {
        id: avatarLoader
        active: bubble.isGroupChat && !bubble.isSystem && !bubble.rowCovered
        y: column.y + (bubble.showSender ? senderLabel.height + 2 : 0)
        x: bubble.isMine ? bubble.width - 12 - 36 : 12 + bubble.leadingInset
        sourceComponent: GeneralAvatar {
            objectName: "bubbleAvatar"
            radius: 18
            fontSize: 15
            avatarUrl: bubble.avatarUrl
            identifier: bubble.senderId
            name: bubble.senderName !== "" ? bubble.senderName : bubble.senderId
            viewAvatar: false
            onTap: () => bubble.openSender() // qmllint disable
        }
    }

    Column {
        id: column
        visible: !bubble.isSystem && !bubble.rowCovered
        y: 5
        x: bubble.isMine ? bubble.width - 12 - bubble.avatarSpace - width
                         : 12 + bubble.leadingInset + bubble.avatarSpace
        spacing: 3

        Label {
            id: senderLabel
            objectName: "senderName"
            visible: bubble.showSender && !bubble.isMine && bubble.senderName !== ""
            text: bubble.senderName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, bubble.boxMaxWidth)
            font.pixelSize: 12
            color: Theme.secondaryText
        }

        Row {
            id: line
            objectName: "bubbleLine"
            anchors.right: bubble.isMine ? parent.right : undefined
            spacing: 6
            layoutDirection: Qt.LeftToRight

            // Own messages: the failed icon or the send status, left of the box.
            Loader {
                active: bubble.isMine
                visible: active
                width: 18; height: 18
                anchors.bottom: box.bottom
                sourceComponent: BubbleStatus {
                    width: 18; height: 18
                    sending: bubble.isSending
                    failed: bubble.isFailed
                    delivered: bubble.delivered
                    onSheetRequested: (sheet) => bubble.sheetRequested(sheet, bubble.messageKey)
                }
            }

            Rectangle {
                id: box
                objectName: "bubbleBox"
                width: boxColumn.width + (bubble.frameless ? 0 : 2 * bubble.padding)
                height: boxColumn.height + (bubble.frameless ? 0 : 2 * 9)
                radius: 16
                color: bubble.boxColor

                // Tap, long press and secondary click; the content's own links,
                // quote and chips sit above it and take their clicks first.
                MouseArea {
                    id: pointer
                    objectName: "bubblePointer"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    enabled: !bubble.placeholder
                    // A secondary click or a long press on any kind; a plain tap on a text.
                    // A tap on a burn message (not a video) starts its burn, and opens no menu.
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton) {
                            bubble.requestMenu(mouse.x, mouse.y, false)
                            return
                        }
                        if (bubble.mediaCovered)
                            return
                        if (bubble.burnTtl > 0 && bubble.kind !== "video")
                            bubble.burnTapped(bubble.messageKey)
                        if (bubble.kind === "text" && bubble.burnTtl === 0)
                            bubble.requestMenu(mouse.x, mouse.y, true)
                    }
                    onPressAndHold: (mouse) => bubble.requestMenu(mouse.x, mouse.y)
                    onDoubleClicked: (mouse) => { if (mouse.button === Qt.LeftButton) bubble.sheetRequested("text", bubble.messageKey) }
                }

                Column {
                    id: boxColumn
                    x: bubble.frameless ? 0 : bubble.padding
                    y: bubble.frameless ? 0 : 9
                    spacing: 6

                    Loader {
                        objectName: "replyQuoteLoader"
                        active: bubble.hasReply && !bubble.placeholder
                        visible: active
                        sourceComponent: BubbleReplyQuote {
                            isMine: bubble.isMine
                            name: bubble.replySenderName
                            snippet: bubble.replyText
                            maxWidth: bubble.boxMaxWidth - 2 * bubble.padding
                            onTapped: bubble.replyQuoteTapped(bubble.replyKey)
                        }
                    }

                    Loader {
                        id: contentLoader
                        objectName: "contentLoader"
                        sourceComponent: {
                            if (bubble.placeholder)
                                return recalledContent
                            switch (bubble.kind) {
                            case "file": return fileContent
                            case "contactCard": return contactContent
                            case "poll": return pollContent
                            case "voice": return voiceContent
                            case "image": return imageContent
                            case "video": return videoContent
                            case "system": return null
                            default: return textContent
                            }
                        }
                        // Over another user's unread burn picture or video.
                        BubbleBurnMediaCover {
                            anchors.fill: parent
                            z: 1
                            visible: bubble.mediaCovered && !bubble.placeholder
                            kind: bubble.kind
                            text: bubble.burn && bubble.burn.mediaText ? bubble.burn.mediaText : ""
                            onTapped: bubble.burnRevealTapped(bubble.messageKey)
                        }
                    }

                    Loader {
                        objectName: "burnCountdownLoader"
                        active: !bubble.placeholder && !!bubble.burn && !!bubble.burn.countdown
                        visible: active
                        x: bubble.frameless ? 6 : 0
                        sourceComponent: BurnCountdownLabel {
                            text: bubble.burn.countdown
                            light: bubble.isMine && !bubble.frameless
                        }
                    }

                    Loader {
                        objectName: "reactionsLoader"
                        active: !bubble.placeholder && bubble.reactions && bubble.reactions.length > 0
                        visible: active
                        sourceComponent: BubbleReactions {
                            reactions: bubble.reactions
                            isMine: bubble.isMine
                            maxWidth: bubble.boxMaxWidth - 2 * bubble.padding
                            onChipTapped: (emoji) => bubble.reactionTapped(bubble.messageKey, emoji)
                        }
                    }
                }
            }
        }

        // The time and the edited tag.
        Row {
            anchors.right: bubble.isMine ? parent.right : undefined
            spacing: 6
            Label {
                objectName: "timeLabel"
                visible: bubble.timeText !== ""
                text: bubble.timeText
                TapHandler { onTapped: bubble.sheetRequested("detail", bubble.messageKey) }
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            Label {
                objectName: "editedTag"
                visible: bubble.isEdited && !bubble.placeholder
                text: L10n.tr.edited
                font.pixelSize: 11
                font.italic: true
                color: Theme.secondaryText
            }
        }
    }

    Component {
        id: textContent
        Column {
            spacing: 6
            BubbleText {
                text: bubble.text
                linkedText: bubble.linkedText
                color: bubble.inkColor
                linkColor: bubble.isMine ? Theme.onPrimary : Theme.primary
                maxWidth: bubble.boxMaxWidth - 2 * bubble.padding
                onLinkActivated: (url) => bubble.linkActivated(url)
            }
            Loader {
                objectName: "linkPreviewLoader"
                active: !!(bubble.content && bubble.content.link_preview
                           && bubble.content.link_preview.url)
                visible: active
                sourceComponent: LinkPreviewBubbleCard {
                    preview: bubble.content.link_preview
                    isMine: bubble.isMine
                    maxWidth: bubble.boxMaxWidth - 2 * bubble.padding
                }
            }
        }
    }
    Component {
        id: imageContent
        BubbleImage {
            message: bubble.message
            content: bubble.content
            isMine: bubble.isMine
            maxWidth: bubble.boxMaxWidth
            maxHeight: 0.45 * (bubble.Window.height > 0 ? bubble.Window.height : 720)
            onPictureTapped: (path) => bubble.burnTtl > 0 && bubble.message
                                       ? ImageGallery.openBurn(bubble, bubble.message.assetFileId)
                                       : ImageGallery.open(bubble, [path], 0)
        }
    }
    Component {
        id: fileContent
        BubbleFileCard {
            isMine: bubble.isMine
            fileName: bubble.fileName
            mimeType: bubble.content && bubble.content.file && bubble.content.file.mime_type !== undefined
                      ? String(bubble.content.file.mime_type) : ""
            sizeText: bubble.fileSizeText
            assetStatus: bubble.assetStatus
            maxWidth: bubble.boxMaxWidth - 2 * bubble.padding
            onTapped: bubble.openOrDownload()
        }
    }
    Component {
        id: contactContent
        BubbleContactCard {
            isMine: bubble.isMine
            contact: bubble.content && bubble.content.contact ? bubble.content.contact : ({})
            maxWidth: Math.min(220, bubble.boxMaxWidth - 2 * bubble.padding)
        }
    }
    Component {
        id: recalledContent
        Row {
            spacing: 6
            // A burned message's placeholder begins with a flame.
            BurnedMark {
                visible: bubble.isBurned
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                objectName: "recalledPlaceholder"
                width: Math.min(implicitWidth, bubble.boxMaxWidth - 2 * bubble.padding
                                - (bubble.isBurned ? 22 : 0))
                text: bubble.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.italic: true
                color: Theme.secondaryText
            }
        }
    }
    Component {
        id: pollContent
        PollCard {
            message: bubble.message
            width: bubble.boxMaxWidth
        }
    }
    Component {
        id: voiceContent
        AssetVoiceWidget {
            readonly property var voice: bubble.content && bubble.content.voice ? bubble.content.voice : ({})
            senderId: bubble.senderId
            clientMessageId: bubble.clientMessageId
            contentType: bubble.message ? bubble.message.contentType : ""
            assetStatus: bubble.assetStatus
            assetFileId: bubble.message ? bubble.message.assetFileId : ""
            fileExt: voice.file_ext !== undefined ? String(voice.file_ext) : ""
            duration: voice.duration !== undefined ? Number(voice.duration) : 0
            isMine: bubble.isMine
        }
    }
    Component {
        id: videoContent
        AssetVideoWidget {
            message: bubble.message
            maxWidth: bubble.boxMaxWidth
        }
    }
    Component {
        id: laterContent
        BubbleLaterKind {
            kind: bubble.kind
            isMine: bubble.isMine
            text: bubble.text
            width: bubble.boxMaxWidth - (bubble.frameless ? 0 : 2 * bubble.padding)
        }
    }
}
