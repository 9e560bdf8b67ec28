import QtQuick
import Quillmere

// The picture of an image message in a row; a tap opens it in the gallery
// (a burn picture alone).
AssetImageWidget {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    message: root.bubble.message
    content: root.bubble.content
    isMine: root.bubble.isMine
    maxWidth: root.bubble.boxMaxWidth
    maxHeight: 0.45 * (root.Window.height > 0 ? root.Window.height : 720)
    // In multi-select a tap on the picture ticks the row.
    tappable: !root.bubble.selecting
    // A ready picture opens among the conversation's others; one still on its
    // way (the sender's own, shown from its local file) opens alone.
    onPictureTapped: (path) => {
        const m = root.bubble.message
        if (m && m.isImageReady)
            root.bubble.imageTapped(root.bubble.messageKey)
        else if (root.bubble.burnTtl > 0 && m)
            ImageGallery.openBurn(root.bubble, m.assetFileId)
        else
            ImageGallery.open(root.bubble, [path], 0)
    }

    // Over another user's unread burn picture.
    BubbleSlot {
        anchors.fill: parent
        z: 1
        bubble: root.bubble
        active: root.bubble.mediaCovered
        visible: active
        sourceComponent: BubbleBurnMediaCover {}
    }
}
