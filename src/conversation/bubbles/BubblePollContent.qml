import QtQuick
import Quillmere

// The poll card of a poll message in a row.
PollCard {
    id: root

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    message: root.bubble.message
    width: root.bubble.boxMaxWidth
}
