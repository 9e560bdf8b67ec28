import QtQuick
import Quillmere

// The video of a video message in a row.
AssetVideoWidget {
    id: root

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    message: root.bubble.message
    maxWidth: root.bubble.boxMaxWidth

    // Over another user's unread burn video.
    BubbleSlot {
        anchors.fill: parent
        z: 1
        bubble: root.bubble
        active: root.bubble.mediaCovered
        visible: active
        sourceComponent: BubbleBurnMediaCover {}
    }
}
