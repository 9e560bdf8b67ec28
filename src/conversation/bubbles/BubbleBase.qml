import QtQuick
import Quillmere

// What one row of the conversation list knows: the message's roles, what the
// list sets, the signals the row reports and the figures its parts share.
// The parts (one file each, made in a BubbleSlot) read them from here.
Item {
    id: base

    required property int index
    required property string messageKey
    required property string senderId
    required property string clientMessageId
    // MessageKind.Kind.
    required property int kind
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
    required property bool selected
    required property string assetStatus
    // ChatHistoryModel.AssetState
    required property int assetState
    required property string fileName
    required property string fileSizeText
    required property string fileMimeType
    required property string fileExt
    required property int voiceDuration
    // The link preview of a text: {url, title, description, siteName, imageUrl}, empty without one.
    required property var linkPreview
    // A contact card's {userId, nickname, avatarUrl}, empty for other kinds.
    required property var contactCard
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
    // Multi-select is on: a checkbox at the row's start, a tap ticks the row.
    property bool selecting: false

    // The actions menu for this message, at a point of the bubble; tapped: a
    // plain tap on a text (the menu waits out a double tap).
    signal menuRequested(string key, int kind, bool tapped, real x, real y)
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
    // A tap on a ready picture (the list opens the conversation's gallery).
    signal imageTapped(string key)
    // A tap on the row while multi-select is on.
    signal selectToggled(string key)

    // A tap on the file card: fetch it again while it is not here, else ask to
    // open it (the asset service refuses unsafe kinds and says why).
    function openOrDownload() {
        base.fileTapped(base.messageKey)
        if (base.assetState === ChatHistoryModel.AssetMissing || base.assetState === ChatHistoryModel.AssetFailed
                || base.assetState === ChatHistoryModel.AssetWaitingForSpace) {
            AssetService.retryDownload(base.senderId, base.clientMessageId)
        } else if (base.message && base.message.assetFileId !== "") {
            // Opened only after the user says so (the conversation asks).
            base.fileOpenRequested(base.message.assetFileId, base.fileExt, base.fileName)
        }
    }

    function openSender() {
        const name = base.senderName !== "" ? base.senderName : base.senderId
        Navigation.push(base, Pages.UserDetailPage, { userId: base.senderId, name: name })
    }

    readonly property bool isSystem: kind === MessageKind.System
    readonly property int burnTtl: burn && burn.ttl ? burn.ttl : 0
    readonly property bool rowCovered: !!burn && burn.cover === "row"
    readonly property bool mediaCovered: !!burn && burn.cover === "media"
    readonly property bool placeholder: kind === MessageKind.Recalled || isRecalled || isBurned
    // A text message, or a kind this version does not know: shown as its text.
    readonly property bool showsText: !isSystem && !rowCovered && !placeholder && kind !== MessageKind.File
                                      && kind !== MessageKind.ContactCard && kind !== MessageKind.Poll
                                      && kind !== MessageKind.Voice && kind !== MessageKind.Image
                                      && kind !== MessageKind.Video
    readonly property bool frameless: !placeholder && (kind === MessageKind.Image || kind === MessageKind.Video
                                                       || kind === MessageKind.Poll)
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    // The widest the box may be, by kind, against the window's width.
    readonly property real capWidth: {
        const w = windowWidth
        if (placeholder)
            return Math.min(0.7 * w, 500)
        switch (kind) {
        case MessageKind.File: return Math.min(0.6 * w, 450)
        case MessageKind.Poll: return Math.min(0.5 * w, 360)
        case MessageKind.ContactCard: return Math.min(0.4 * w, 240)
        case MessageKind.Image: case MessageKind.Video: case MessageKind.Voice: return Math.min(0.45 * w, 256)
        default: return Math.min(0.7 * w, 500)
        }
    }
    readonly property real avatarSpace: isGroupChat ? 36 + 8 : 0
    readonly property real padding: 12
    // Room left for the box beside the avatar and the status icon.
    readonly property real boxMaxWidth: Math.max(80, Math.min(capWidth, width - 24 - avatarSpace - 28))
    // The room of a content inside the box's padding.
    readonly property real innerMaxWidth: boxMaxWidth - 2 * padding
    readonly property color boxColor: frameless ? "transparent"
                                    : (isMine && !placeholder) ? Theme.primary
                                    : Theme.surfaceContainerHighest
    readonly property color inkColor: (isMine && !placeholder) ? Theme.onPrimary : Theme.onSurface
}
