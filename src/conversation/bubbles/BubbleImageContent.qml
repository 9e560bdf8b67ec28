import QtQuick
import Quillmere

// The picture of an image message in a row; a tap opens it in the gallery
// (a burn picture in its own viewer).
BubbleImage {
    id: root

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    message: root.bubble.message
    content: root.bubble.content
    isMine: root.bubble.isMine
    maxWidth: root.bubble.boxMaxWidth
    maxHeight: 0.45 * (root.Window.height > 0 ? root.Window.height : 720)
    onPictureTapped: (path) => root.bubble.burnTtl > 0 && root.bubble.message
                               ? ImageGallery.openBurn(root.bubble, root.bubble.message.assetFileId)
                               : ImageGallery.open(root.bubble, [path], 0)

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
