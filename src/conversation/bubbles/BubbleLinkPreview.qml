import QtQuick
import Quillmere

// The preview card of the first link of a text message.
LinkPreviewBubbleCard {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    preview: root.bubble.linkPreview
    isMine: root.bubble.isMine
    maxWidth: root.bubble.innerMaxWidth
}
