import QtQuick
import Quillmere

// The preview card of the first link of a text message.
LinkPreviewBubbleCard {
    id: root

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    preview: root.bubble.content.link_preview
    isMine: root.bubble.isMine
    maxWidth: root.bubble.innerMaxWidth
}
